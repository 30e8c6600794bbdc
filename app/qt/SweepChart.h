#pragma once
// The chart of an impedance sweep: |Z| (ohm, log scale) and the phase θ
// (degrees) against frequency on a log axis, as the sweep window shows it and
// as `zintra-cli sweep-plot` draws it into a file.

#include <QString>
#include <string>
#include <vector>

#include "engine/sweep/Sweep.h"

class QChart;
class QChartView;
class QWidget;

namespace sweepchart {

// A chart of `points` (the window owns it once it is set on a view).
QChart* MakeChart(const std::vector<sweep::Point>& points, const QString& title);
// Replaces the series of a chart made by MakeChart with `points`.
void SetPoints(QChart* chart, const std::vector<sweep::Point>& points);

// Writes what `view` shows as a PNG or an SVG file (by the file's ending);
// false with a reason.
bool SaveView(QWidget* view, const QString& path, std::string& error);

}  // namespace sweepchart
