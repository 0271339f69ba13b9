/*
 * Turns pictures of the drawing area into frames of a video file for as long as encoder_ exists; a
 * null encoder_ means no recording. After the opening frame from Start, choice_.pace lets one of
 * three sources through to Add: the sampling timer by way of CatchUp, the canvas's FrameDrawn, or
 * the window's StepMade. Start fixes the picture and frame sizes for the whole recording, and Add
 * fits later pictures to them. Stop is the normal end, while a failing Add drops the encoder at
 * once, so callers test encoder_ again after it.
 */
#include "ui/video_recording.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include "ui/main_window.h"
#include "ui/scene_canvas.h"
#include "video/video_encoder.h"

namespace pond {

VideoRecording::VideoRecording(MainWindow* window) : QObject(window), window_(window) {
  QMenu* menu = window->FileMenu;
  RecordVideo = new QAction(tr("Record Video…"), menu);
  StopRecording = new QAction(tr("Stop Recording"), menu);
  StopRecording->setEnabled(false);
  // Beside Export Picture, wherever that stands in the menu.
  const QList<QAction*> items = menu->actions();
  // When Export Picture is last or not in the menu, before stays null and insertAction appends
  // instead.
  const qsizetype at = items.indexOf(window->ExportPicture);
  QAction* before = at >= 0 && at + 1 < items.size() ? items[at + 1] : nullptr;
  menu->insertAction(before, RecordVideo);
  menu->insertAction(before, StopRecording);
  connect(RecordVideo, &QAction::triggered, this,
          [this] { window_->Reported([this] { RecordVideoClick(); }); });
  connect(StopRecording, &QAction::triggered, this,
          [this] { window_->Reported([this] { StopRecordingClick(); }); });

  connect(window->canvas(), &SceneCanvas::FrameDrawn, this, &VideoRecording::FrameDrawn);
  connect(window, &MainWindow::StepMade, this, &VideoRecording::StepMade);
  // The timer starts at the first call. It sits behind a shared_ptr so that the lambda's const
  // call can start it and copies of the clock share one start.
  clock_ = [timer = std::make_shared<QElapsedTimer>()] {
    if (!timer->isValid()) timer->start();
    return static_cast<std::int64_t>(timer->elapsed());
  };
  sampler_.setTimerType(Qt::PreciseTimer);
  connect(&sampler_, &QTimer::timeout, this, [this] { window_->Reported([this] { CatchUp(); }); });
  // After the window's own handler: a run started by this press has ended when it returns.
  connect(window->Go, &QPushButton::clicked, this, &VideoRecording::AfterGo);
  window->installEventFilter(this);
}

VideoRecording::~VideoRecording() {
  // Finishes directly, not through Stop, which would ask window_ for a picture and change its menu
  // bar.
  if (!encoder_) return;
  try {
    encoder_->Finish();
  } catch (...) {
    // The window is gone: nobody to tell, and no half file is left.
  }
}

void VideoRecording::RecordVideoClick() {
  const std::optional<std::string> name =
      CurrentPrompts().SaveFile(window_, VideoFilter, window_->NameBesideCurrentFile(".mp4"));
  if (!name) return;
  const std::optional<RecordingChoice> choice = AskChoice(window_->canvas()->image().size());
  if (!choice) return;
  Start(*name, *choice);
}

void VideoRecording::StopRecordingClick() { Stop(); }

// The start values come from a default RecordingChoice, and Cancel gives nullopt. The two lists
// carry their values as item data, so the translated texts play no part in reading the choice
// back.
std::optional<RecordingChoice> VideoRecording::AskChoice(QSize drawn) {
  QDialog dialog(window_);
  dialog.setWindowTitle(tr("Record Video"));
  auto* form = new QFormLayout(&dialog);
  auto* fps = new QSpinBox(&dialog);
  fps->setRange(1, 120);
  fps->setValue(RecordingChoice{}.fps);
  form->addRow(tr("Frames per second:"), fps);
  auto* size = new QComboBox(&dialog);
  // A combo box starts on its first entry, so 100 leads. The max guards small areas: 1 pixel at 50
  // % is 0 in integer division.
  for (int percent : {100, 50, 200})
    size->addItem(tr("%1 × %2 pixels (%3 %)")
                      .arg(std::max(1, drawn.width() * percent / 100))
                      .arg(std::max(1, drawn.height() * percent / 100))
                      .arg(percent),
                  percent);
  form->addRow(tr("Frame size:"), size);
  auto* pace = new QComboBox(&dialog);
  pace->addItem(tr("In real time"), static_cast<int>(RecordingChoice::Pace::RealTime));
  pace->addItem(tr("Every frame drawn"), static_cast<int>(RecordingChoice::Pace::EveryFrame));
  pace->addItem(tr("Every N-th step of a run"), static_cast<int>(RecordingChoice::Pace::EverySteps));
  form->addRow(tr("Frames:"), pace);
  auto* steps = new QSpinBox(&dialog);
  steps->setRange(1, 1000000);
  steps->setValue(RecordingChoice{}.everySteps);
  steps->setEnabled(false);
  connect(pace, &QComboBox::currentIndexChanged, steps, [pace, steps] {
    steps->setEnabled(pace->currentData().toInt() ==
                      static_cast<int>(RecordingChoice::Pace::EverySteps));
  });
  form->addRow(tr("N:"), steps);
  auto* caption = new QCheckBox(tr("Caption: step, time and law"), &dialog);
  caption->setChecked(RecordingChoice{}.caption);
  form->addRow(caption);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return RecordingChoice{fps->value(), size->currentData().toInt(),
                         static_cast<RecordingChoice::Pace>(pace->currentData().toInt()),
                         steps->value(), caption->isChecked()};
}

// A running recording is finished first, and an error from that leaves the new one unstarted. The
// encoder is made before the menu and the mark change, so when its constructor throws, Active()
// stays false and nothing shows a recording.
void VideoRecording::Start(const std::string& path, const RecordingChoice& choice) {
  if (encoder_) Stop();
  drawnSize_ = window_->canvas()->image().size();
  frameSize_ = QSize(std::max(1, drawnSize_.width() * choice.percent / 100),
                     std::max(1, drawnSize_.height() * choice.percent / 100));
  encoder_ = std::make_unique<VideoEncoder>(
      path, VideoSettings{frameSize_.width(), frameSize_.height(), choice.fps, 8});
  choice_ = choice;
  added_ = 0;
  started_ = clock_();
  ShowActive(true);
  Add(window_->Picture(choice_.caption));  // the picture on the screen opens the video
  // The timer ticks twice per frame: at 25 fps every 20 ms, for frames 40 ms apart. CatchUp
  // decides from the clock whether a frame is due, so a late tick loses none.
  if (choice_.pace == RecordingChoice::Pace::RealTime)
    sampler_.start(std::max(1, 1000 / choice_.fps / 2));
}

// Frame k shows the area as it stood at k / fps seconds after the start: frames left behind
// while the window was busy repeat the picture of now.
void VideoRecording::CatchUp() {
  if (!encoder_ || choice_.pace != RecordingChoice::Pace::RealTime) return;
  // The 1 counts the opening frame, due at 0 ms. At 25 fps after 1000 ms, 1000 * 25 / 1000 + 1 =
  // 26 frames are due; with 20 in the video, 6 are added.
  const std::int64_t due = (clock_() - started_) * choice_.fps / 1000 + 1;
  if (added_ >= due) return;
  // Taken once and reused for all the frames due. The loop tests encoder_ each time because a
  // failing Add resets it.
  const QImage picture = window_->Picture(choice_.caption);
  while (encoder_ && added_ < due) Add(picture);
}

void VideoRecording::FrameDrawn() {
  if (encoder_ && choice_.pace == RecordingChoice::Pace::EveryFrame)
    Add(window_->Picture(choice_.caption));
}

void VideoRecording::StepMade(std::int32_t counter) {
  // The unsigned casts keep the spacing even when the counter passes the int32 maximum and turns
  // negative. everySteps must not be 0.
  if (encoder_ && choice_.pace == RecordingChoice::Pace::EverySteps &&
      static_cast<std::uint32_t>(counter) % static_cast<std::uint32_t>(choice_.everySteps) == 0)
    Add(window_->PictureOfState(choice_.caption));
}

void VideoRecording::Stop() {
  if (!encoder_) return;
  CatchUp();  // the video lasts until now
  sampler_.stop();
  // CatchUp may have met an encoding error, which ends the recording inside Add.
  if (!encoder_) return;
  // Moved out before Finish, so that if it throws, the recording is already over and the menu is
  // ready for the next one.
  std::unique_ptr<VideoEncoder> encoder = std::move(encoder_);
  ShowActive(false);
  encoder->Finish();
}

// A picture of the drawing area, fitted to the recording's size (a resized window keeps its
// top-left corner), scaled when another size was chosen.
void VideoRecording::Add(const QImage& drawn) {
  if (!encoder_) return;
  // Both live outside the ifs because frame may point to either until the encoder has read it. A
  // picture that already fits is passed on without a copy.
  QImage fitted, scaled;
  const QImage* frame = &drawn;
  // The encoder is handed 32-bit pixels, so another format is redrawn even at the right size. A
  // larger picture is cut at the right and bottom; a smaller one leaves black there.
  if (drawn.size() != drawnSize_ || drawn.format() != QImage::Format_RGB32) {
    fitted = QImage(drawnSize_, QImage::Format_RGB32);
    fitted.fill(Qt::black);
    QPainter(&fitted).drawImage(0, 0, drawn);
    frame = &fitted;
  }
  if (frameSize_ != drawnSize_) {
    scaled = frame->scaled(frameSize_, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    frame = &scaled;
  }
  try {
    encoder_->Add(reinterpret_cast<const std::uint32_t*>(frame->constBits()),
                  frame->bytesPerLine());
    ++added_;
  } catch (const VideoError& e) {
    // Inside a frame of a run: the recording ends here and the error box comes once the
    // drawing is done.
    encoder_.reset();
    sampler_.stop();
    ShowActive(false);
    // Copied because e is gone when the lambda runs. With window_ as its context, the call is
    // dropped if the window is destroyed first.
    const std::string text = e.what();
    QTimer::singleShot(0, window_, [this, text] { CurrentPrompts().Error(window_, text); });
  }
}

// Runs after each click of Go, so it must tell a stop from other clicks: the recording goes on
// while a run is in progress or RunStopped is not set.
void VideoRecording::AfterGo() {
  if (encoder_ && window_->session().RunStopped && !window_->RunInProgress())
    window_->Reported([this] { Stop(); });
}

bool VideoRecording::eventFilter(QObject* watched, QEvent* event) {
  // A run in progress ends first, and with it the recording (AfterGo).
  if (watched == window_ && event->type() == QEvent::Close && encoder_ &&
      !window_->RunInProgress())
    window_->Reported([this] { Stop(); });
  // The event is never swallowed: the window still handles its own closing.
  return false;
}

void VideoRecording::ShowActive(bool on) {
  // Made once, then only hidden and shown. The menu bar takes ownership in setCornerWidget, so
  // Mark must not be deleted here.
  if (on && !Mark) {
    Mark = new QLabel(tr("● REC"));
    Mark->setToolTip(tr("Recording a video: File > Stop Recording ends it"));
    Mark->setStyleSheet("QLabel { color: red; font-weight: bold; padding: 0 6px; }");
    window_->menuBar()->setCornerWidget(Mark, Qt::TopRightCorner);
  }
  if (Mark) Mark->setVisible(on);
  RecordVideo->setEnabled(!on);
  StopRecording->setEnabled(on);
}

}  // namespace pond
