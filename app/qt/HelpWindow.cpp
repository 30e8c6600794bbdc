/*
 * Shows the first manual that can be opened from an ordered list of paths, rendered as Markdown in
 * a text browser that fills the window. The list is walked anew at each ShowManual, and when no
 * path opens, the window lists the places tried instead.
 */
#include "app/qt/HelpWindow.h"

#include <QKeyEvent>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace qtwindow {

THelpWindow::THelpWindow(QWidget* owner, QStringList candidates)
    : QWidget(owner, Qt::Window), candidates_(std::move(candidates)), browser_(new QTextBrowser) {
  setWindowTitle(QStringLiteral("Zintra help"));
  browser_->setOpenExternalLinks(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(browser_);
  resize(680, 720);
}

QStringList THelpWindow::DefaultCandidates() {
  const QString appDir = QCoreApplication::applicationDirPath();
  // From /opt/z/bin the second path becomes /opt/z/share/doc/zintra/manual.md once cleanPath has
  // resolved the "..".
  QStringList list{appDir + QStringLiteral("/manual.md"),
                   QDir::cleanPath(appDir + QStringLiteral("/../share/doc/zintra/manual.md"))};
#ifdef ZINTRA_SOURCE_DOCS
  list << QStringLiteral(ZINTRA_SOURCE_DOCS "/manual.md");
#endif
  return list;
}

void THelpWindow::ShowManual() {
  // Cleared first, so that a manual that has since disappeared isn't still reported as shown.
  manualPath_.clear();
  for (const QString& candidate : candidates_) {
    QFile file(candidate);
    // A file that exists but can't be read is passed over like a missing one.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
    manualPath_ = candidate;
    // Pictures in the manual are named relative to it.
    browser_->setSearchPaths({QFileInfo(candidate).absolutePath()});
    browser_->setMarkdown(QString::fromUtf8(file.readAll()));
    break;
  }
  if (manualPath_.isEmpty()) {
    QString text = QStringLiteral("The manual (manual.md) was not found. Looked in:\n\n");
    for (const QString& candidate : candidates_) text += QStringLiteral("  ") + candidate + '\n';
    browser_->setPlainText(text);
  }
  show();
  // A help window that is already open behind others must be brought forward; show alone wouldn't
  // do that.
  raise();
  activateWindow();
}

// Esc closes the help (the text browser leaves the key to its window).
void THelpWindow::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(e);
}

}  // namespace qtwindow
