#pragma once
// The help window: the manual shipped with the program, rendered from its
// Markdown source. Owned by the main window, so it closes with it.

#include <QStringList>
#include <QWidget>

class QTextBrowser;

namespace qtwindow {

class THelpWindow : public QWidget {
 public:
  // `candidates`: where to look for the manual, first match wins.
  THelpWindow(QWidget* owner, QStringList candidates);

  // Where the manual is looked for: next to the executable, in the installed
  // documentation folder, and in the source tree it was built from.
  static QStringList DefaultCandidates();

  // Loads the manual (again, so an edited file shows) and brings the window up.
  void ShowManual();

  // The file shown by the last ShowManual, empty if none was found.
  const QString& ManualPath() const { return manualPath_; }
  QTextBrowser& Browser() { return *browser_; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  QStringList candidates_;
  QString manualPath_;
  QTextBrowser* browser_;
};

}  // namespace qtwindow
