#pragma once
// Spaces a window's repaints at least a screen refresh apart while `active` says so. Widgets
// rewritten after every step of a run (the readout fields, a live step count) then cost one
// repaint per refresh rather than one per step; what they hold stays exact, and the screen shows
// it at most a refresh later.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

class QWidget;

namespace pond {

class RepaintPacer : public QObject {
 public:
  RepaintPacer(QWidget* window, std::function<bool()> active);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* window_;
  std::function<bool()> active_;
  QElapsedTimer lastRepaint_;
  QTimer due_;
};

}  // namespace pond
