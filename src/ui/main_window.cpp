/*
 * Builds the main window, connects its controls to the handlers and carries it from start-up to
 * closing. The constructor makes and wires the controls, lays them out, then lets FormCreate load
 * the remembered file or build a structure. Handlers run inside Reported(), which passes them to
 * the shared error report. One event filter serves resizing, repainting, leaving a field and menu
 * shortcuts; created_ keeps its paint and resize handlers quiet until start-up is over. Closing
 * asks about unsaved work and stops a run in progress.
 */
#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QStandardPaths>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include "run/run_rules.h"
#include "storage/text_files.h"
#include "structures/structures.h"
#include "text/number_text.h"
#include "ui/about_box.h"
#include "ui/error_report.h"
#include "ui/fit_tool_button.h"
#include "ui/look.h"
#include "ui/memo.h"
#include "ui/numeric_key_filter.h"
#include "ui/prompts.h"
#include "ui/repaint_pacer.h"
#include "ui/round_shape.h"
#include "ui/scene_canvas.h"
#include "ui/string_grid.h"
#include "ui/taon_file_reading.h"
#include "ui/video_recording.h"

namespace pond {

namespace {

// The law buttons take their captions from the law table; named here too, so that the
// translation tools keep them.
[[maybe_unused]] constexpr const char* LawCaptions[] = {
    QT_TRANSLATE_NOOP("pond::MainWindow", "E-Gravons"),
    QT_TRANSLATE_NOOP("pond::MainWindow", "PE-Gravons"),
    QT_TRANSLATE_NOOP("pond::MainWindow", "PES-Gravons")};

constexpr int OuterW = 604, OuterH = 431;
constexpr int PanHeight = 182;
constexpr int Panel1Width = 243;

// Returns the widget with its own type, so that making, placing and storing it fit in one
// expression.
template <typename W>
W* Place(W* w, int x, int y, int width, int height) {
  w->setGeometry(x, y, width, height);
  return w;
}

QLineEdit* Edit(QWidget* parent, const QString& text, int x, int y, int w, int h) {
  auto* e = new QLineEdit(text, parent);
  return Place(e, x, y, w, h);
}

QToolButton* SpeedButton(QWidget* parent, const QString& caption, int x, int y, int w, int h,
                         int fontPixels) {
  auto* b = new QToolButton(parent);
  b->setText(caption);
  b->setFont(PixelFont(fontPixels, false, "DejaVu Sans", QFont::Unstretched));  // arrows
  // Clicking such a button leaves the keyboard focus where it is, so a field being edited gets no
  // FocusOut and its exit handler does not run.
  b->setFocusPolicy(Qt::NoFocus);
  return Place(b, x, y, w, h);
}

// Tells a real exit from a field, which should run its exit handler, from a focus loss the user
// will come back from.
bool IsFocusMovedAway(QEvent* event) {
  if (event->type() != QEvent::FocusOut) return false;
  // Focus leaving with the window (another window, a menu, a popup) is not an exit.
  switch (static_cast<QFocusEvent*>(event)->reason()) {
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
    case Qt::MenuBarFocusReason:
      return false;
    default:
      return true;
  }
}

// Connects a signal to a handler that runs inside the default error report.
template <typename Sender, typename Signal>
void On(MainWindow* w, Sender* sender, Signal signal, void (MainWindow::*handler)()) {
  // The window is the connection's context object, so Qt drops the connection when the window is
  // destroyed and the captured pointer is not used afterwards.
  QObject::connect(sender, signal, w,
                   [w, handler] { w->Reported([w, handler] { (w->*handler)(); }); });
}

}  // namespace

std::string StartFilePath() {
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return (config + "/ponderalis/Start.tnfm").toStdString();
}

// The order of the steps counts. Wire() needs the controls that BuildControls() makes, and
// connects them after their first values are set, so that setting those runs no handler.
// FormCreate() needs the geometry from LayoutClient().
MainWindow::MainWindow(QWidget* parent, const std::string& openAtStart) : QMainWindow(parent) {
  setWindowTitle("Ponderalis");
  setWindowIcon(QIcon(ProgramPicture(32)));
  setFont(PixelFont(11));
  BuildControls();
  BuildMenus();
  Wire();
  BuildExtras();
  NameControls();
  Recording = new VideoRecording(this);
  AboutDialog = new AboutBox(this);
  new RepaintPacer(this, [this] { return RunInProgress(); });

  resize(OuterW, OuterH);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(OuterW / 2, OuterH / 2));
  // Gives the central widget its real size now instead of when the event loop runs; LayoutClient()
  // reads that size.
  layout()->activate();
  LayoutClient();

  // The file is tried before anything changes, so a refused one leaves the normal start.
  skipRemembered_ = !openAtStart.empty() && Reported([&] {
    TaonFileRecord probe;
    ReadTaonFileTold(openAtStart, probe);
  });
  const bool started = Reported([this] { FormCreate(); });
  // The file given at start is opened only over a start-up that went through, and only if the
  // probe above could read it.
  if (started && skipRemembered_) Reported([&] { OpenTaonFile(openAtStart); });
  // From now on the event filter may run FormPaint() and FormResize(), which expect the state set
  // up above.
  created_ = true;
}

MainWindow::~MainWindow() = default;

bool MainWindow::Reported(const std::function<void()>& handler) {
  return RunReported(this, handler);
}

void MainWindow::BuildControls() {
  client_ = new QWidget(this);
  setCentralWidget(client_);
  // The children are placed by hand, so the filter must see each resize of the client area to lay
  // them out again.
  client_->installEventFilter(this);

  // The drawing area lies behind everything else in the client area.
  Canvas = new SceneCanvas(client_);
  Bevel = Place(new QFrame(client_), 0, 0, 4, 4);
  Bevel->hide();

  Blockade = Place(new QCheckBox(tr("* Blockade Y, Z in positions - 41 -:- 44  and  Blockade X, Y, Z "
                                    "in positions - 45 -:- 48 *"),
                                 client_),
                   0, 0, 593, 17);
  Blockade->setChecked(true);
  CheckBox1 = Place(new QCheckBox(tr("    n1    n2    n3    n4   Long Vector Cm       Speed Cm       "
                                     "   "),
                                  client_),
                    -24, 16, 401, 17);
  CheckBox1->setFont(PixelFont(13, true));
  EditCalPart1 = Edit(client_, "1", 0, 32, 33, 21);
  EditCalPart2 = Edit(client_, "3", 32, 32, 33, 21);
  EditCalPart3 = Edit(client_, "5", 64, 32, 33, 21);
  EditCalPart4 = Edit(client_, "7", 96, 32, 33, 21);
  EditVectorCm = Edit(client_, "0", 128, 32, 121, 21);
  EditSpeedCm = Edit(client_, "0", 248, 32, 129, 21);
  CalculateCm = Place(new QPushButton(tr("Calculation for Center mass"), client_), 376, 16, 137, 41);
  StopCm = Place(new QCheckBox(tr("StopReset"), client_), 512, 16, 81, 17);
  StopCm->setChecked(true);
  StopCm->setToolTip(
      tr("While checked, a run keeps Long Vector Cm and Speed Cm at 0. Uncheck it to watch the "
         "centre-of-mass readout after every step."));
  ResetCm = Place(new QPushButton(tr("OnlyReset"), client_), 512, 32, 81, 25);

  Pan = new QFrame(client_);
  Pan->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Pan->setLineWidth(1);

  PageControl = Place(new QTabWidget(Pan), 2, 0, 349, 152);
  TabSheet1 = new QWidget;
  TabSheet2 = new QWidget;
  PageControl->addTab(TabSheet1, tr("Listing"));
  PageControl->addTab(TabSheet2, tr("Commentary"));
  PageControl->setCurrentIndex(0);
  DaonsTable = Place(new StringGrid(6, 49, TabSheet1), -1, -2, 342, 125);
  DaonsTable->SetDefaultColWidth(52);
  DaonsTable->SetDefaultRowHeight(18);
  Comment = Place(new Memo(tr("No Comment"), TabSheet2), 0, 0, 341, 123);
  // The text counted as already written, against which later edits can be told; LoadCommentLines()
  // renews it.
  writtenComment_ = Comment->toPlainText();

  FName = Edit(Pan, tr("File Name"), 0, 153, 353, 21);
  {
    QPalette p = FName->palette();
    p.setColor(QPalette::Base, Silver);
    p.setColor(QPalette::Text, Blue);
    FName->setPalette(p);
    FName->setFont(PixelFont(11, true));
  }

  Panel1 = new QFrame(Pan);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setLineWidth(1);
  RadioGroup1 = Place(new QGroupBox(tr("Formula"), Panel1), 8, 0, 113, 65);
  EGravons = Place(new QRadioButton(tr(RowOf(Law::E).caption), Panel1), 16, 16, 81, 17);
  PEGravons = Place(new QRadioButton(tr(RowOf(Law::PE).caption), Panel1), 16, 32, 81, 17);
  PESGravons = Place(new QRadioButton(tr(RowOf(Law::PES).caption), Panel1), 16, 48, 97, 17);
  PEGravons->setChecked(true);

  Label1 = Place(new QLabel(tr("Time:"), Panel1), 128, 8, 40, 16);
  Label1->setFont(PixelFont(13, true));
  SetTextColour(Label1, Navy);
  LTime = Place(new QLabel("0", Panel1), 168, 8, 72, 16);  // room for the count to grow
  LTime->setFont(PixelFont(13, true));
  LTime->installEventFilter(this);
  // The count and the readout keep still during a run until asked; the hints say how.
  Label1->setToolTip(
      tr("Steps done since Open or New. The count stays still during a run until you "
         "double-click the number beside Time:; double-click it again to freeze it."));
  LTime->setToolTip(
      tr("Steps done since Open or New. Double-click to follow the run step by step; "
         "double-click again to freeze the count."));
  ShowList = Place(new QCheckBox(tr("Show Listing"), Panel1), 128, 32, 89, 17);
  ShowList->setChecked(true);
  Cool = Place(new QCheckBox(tr("Cool"), Panel1), 128, 64, 49, 17);
  {
    QPalette p = Cool->palette();
    p.setColor(QPalette::Window, Qt::black);
    p.setColor(QPalette::Button, Qt::black);
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::ButtonText, Qt::white);
    // The tick is drawn in the text colour on the box's white: black, so it shows plainly.
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    Cool->setPalette(p);
    // Without this the label's black background would not be painted and its white text would be
    // lost on the panel.
    Cool->setAutoFillBackground(true);
  }
  Null00 = Place(new FitToolButton(Panel1), 200, 62, 25, 25);
  Null00->setText("0");
  Null00->setToolTip(tr("Make null of velocity"));
  Null00->setFont(PixelFont(16, true));
  Null00->setFocusPolicy(Qt::NoFocus);
  DtLabel = Place(new QLabel(tr("dt ="), Panel1), 8, 76, 18, 13);
  EditDT = Edit(Panel1, "0", 32, 72, 81, 21);
  NumericKeyFilter::Install(EditDT);
  EditDT->installEventFilter(this);
  ShapeLime = Place(new RoundShape(Lime, Panel1), 150, 121, 19, 21);
  ShapeRed = Place(new RoundShape(Maroon, Panel1), 174, 121, 19, 21);
  Go = Place(new QPushButton(Panel1), 131, 148, 86, 29);
  // Sets the button's text and icon and colours both lamps, so it has to come after the lamps are
  // made.
  SetGoRunning(false);
  Go->setEnabled(false);

  DaoTeta = SpeedButton(Panel1, QString(QChar(0x21E7)), 60, 107, 23, 22, 19);     // ⇧
  DaoTeta1 = SpeedButton(Panel1, QString(QChar(0x21E9)), 60, 155, 23, 22, 19);    // ⇩
  DaoPhi = SpeedButton(Panel1, QString(QChar(0x21E6)), 36, 131, 23, 22, 16);      // ⇦
  DaoPhi1 = SpeedButton(Panel1, QString(QChar(0x21E8)), 84, 131, 23, 22, 16);     // ⇨
  DaoPsi = SpeedButton(Panel1, QString(QChar(0x2B00)), 84, 107, 23, 22, 19);      // ⬀
  DaoPsi1 = SpeedButton(Panel1, QString(QChar(0x2B03)), 84, 155, 23, 22, 19);     // ⬃
  DaoStop = SpeedButton(Panel1, QString(), 60, 131, 23, 22, 16);
  DaoBack = SpeedButton(Panel1, QString(QChar(0x2B08)), 12, 107, 37, 22, 19);     // ⬈
  DaoForvard = SpeedButton(Panel1, QString(QChar(0x2B0B)), 12, 155, 37, 22, 19);  // ⬋
  TrackBar = Place(new QSlider(Qt::Horizontal, Panel1), 114, 89, 119, 33);
  TrackBar->setRange(0, 10);
  // Set before Wire() connects the slider, so TrackBarChange() does not run for it.
  TrackBar->setValue(5);
  TrackBar->setTickPosition(QSlider::TicksBelow);
  TrackBar->setTickInterval(1);
  TrackBar->setPageStep(1);
  TrackBar->setToolTip(tr("Amplitude"));

  // Controls over the drawing area sit above it, on their own background.
  Canvas->lower();
  for (QWidget* w : {static_cast<QWidget*>(Blockade), static_cast<QWidget*>(CheckBox1),
                     static_cast<QWidget*>(StopCm)})
    w->setAutoFillBackground(true);

  Timer = new QTimer(this);
  Timer->setInterval(300);
  // Not connected until Wire(), and ticks arrive only through the event loop, so starting it here
  // loses nothing.
  Timer->start();
}

// Names for a screen reader where a control shows no words of its own (fields, arrows, lamps).
void MainWindow::NameControls() {
  const std::pair<QWidget*, QString> names[] = {
      {EditCalPart1, "n1"},
      {EditCalPart2, "n2"},
      {EditCalPart3, "n3"},
      {EditCalPart4, "n4"},
      {EditVectorCm, tr("Long Vector Cm")},
      {EditSpeedCm, tr("Speed Cm")},
      {Canvas, tr("Picture of the taons")},
      {DaonsTable, tr("Listing")},
      {Comment, tr("Commentary")},
      {FName, tr("File Name")},
      {EditDT, "dt"},
      {Null00, tr("Make null of velocity")},
      {ShapeLime, tr("Lamp: stopped")},
      {ShapeRed, tr("Lamp: running")},
      {DaoTeta, tr("Turn up (Teta)")},
      {DaoTeta1, tr("Turn down (Teta)")},
      {DaoPhi, tr("Turn left (Phi)")},
      {DaoPhi1, tr("Turn right (Phi)")},
      {DaoPsi, tr("Tilt one way (Psi)")},
      {DaoPsi1, tr("Tilt the other way (Psi)")},
      {DaoStop, tr("Stop turning")},
      {DaoBack, tr("Zoom out")},
      {DaoForvard, tr("Zoom in")},
      {TrackBar, tr("Amplitude")},
  };
  for (const auto& [widget, name] : names) widget->setAccessibleName(name);
}

QAction* MainWindow::MenuItem(QMenu* menu, const QString& text, void (MainWindow::*handler)(),
                              const QKeySequence& shortcut) {
  QAction* a = menu->addAction(text);
  if (!shortcut.isEmpty()) a->setShortcut(shortcut);
  addAction(a);  // shortcuts work with the window, whether the menu shows or not
  // Each menu command thus runs inside the error report, whether it came from the menu or from its
  // shortcut.
  On(this, a, &QAction::triggered, handler);
  return a;
}

void MainWindow::BuildMenus() {
  QMenuBar* bar = menuBar();
  auto item = [this](QMenu* menu, const QString& text, void (MainWindow::*handler)(),
                     QKeySequence shortcut = {}) { return MenuItem(menu, text, handler, shortcut); };

  FileMenu = bar->addMenu(tr("File"));
  New1 = item(FileMenu, tr("New"), &MainWindow::New1Click, QKeySequence(Qt::Key_F2));
  Open1 = item(FileMenu, tr("Open"), &MainWindow::Open1Click, QKeySequence(Qt::Key_F3));
  Save1 = item(FileMenu, tr("Save"), &MainWindow::Save1Click, QKeySequence(Qt::CTRL | Qt::Key_S));
  Saveas1 = item(FileMenu, tr("Save As ..."), &MainWindow::Saveas1Click);
  FileMenu->addSeparator();
  Exit1 = item(FileMenu, tr("Exit"), &MainWindow::Exit1Click, QKeySequence(Qt::ALT | Qt::Key_X));
  // Ctrl+W closes the window, as it closes every other window of the program.
  Exit1->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_X), QKeySequence(Qt::CTRL | Qt::Key_W)});

  ViewMenu = bar->addMenu(tr("View"));
  Images = ViewMenu->addMenu(tr("Show Images"));
  Daons1 = item(Images, tr("Taons"), &MainWindow::Daons1Click, QKeySequence(Qt::Key_F5));
  Spiral1 = item(Images, tr("Spiral"), &MainWindow::Spiral1Click);
  ShowSpin = item(ViewMenu, tr("ShowSpin"), &MainWindow::ShowSpinClick, QKeySequence(Qt::Key_F6));
  ShowSpin->setCheckable(true);
  ShowNumbersOfPoints = item(ViewMenu, tr("Show Numbers of Points"),
                             &MainWindow::ShowNumbersOfPointsClick, QKeySequence(Qt::Key_F7));
  ShowNumbersOfPoints->setCheckable(true);
  MoveToCenter =
      item(ViewMenu, tr("Move to center"), &MainWindow::MoveToCenterClick, QKeySequence(Qt::Key_F8));

  Manager1 = bar->addMenu(tr("Manager"));
  // The menu stays out of the menu bar. Its actions work all the same, because MenuItem() adds
  // each one to the window, which makes the Ctrl+arrow shortcuts live.
  Manager1->menuAction()->setVisible(false);
  Left1 = item(Manager1, tr("Left"), &MainWindow::Left1Click, QKeySequence(Qt::CTRL | Qt::Key_Left));
  Right1 =
      item(Manager1, tr("Right"), &MainWindow::Right1Click, QKeySequence(Qt::CTRL | Qt::Key_Right));
  Up1 = item(Manager1, tr("Up"), &MainWindow::Up1Click, QKeySequence(Qt::CTRL | Qt::Key_Up));
  Down1 = item(Manager1, tr("Down"), &MainWindow::Down1Click, QKeySequence(Qt::CTRL | Qt::Key_Down));

  HelpMenu = bar->addMenu(tr("Help"));
  Help1 = item(HelpMenu, tr("English Help"), &MainWindow::Help1Click, QKeySequence(Qt::Key_F1));
  RusHelp = item(HelpMenu, tr("Russian Help"), &MainWindow::RusHelpClick,
                 QKeySequence(Qt::CTRL | Qt::Key_F1));
  PolHelp = item(HelpMenu, tr("Poland Help"), &MainWindow::PolHelpClick,
                 QKeySequence(Qt::SHIFT | Qt::Key_F1));
  About1 = item(HelpMenu, tr("About"), &MainWindow::About1Click);
}

void MainWindow::Wire() {
  auto on = [this](auto* sender, auto signal, void (MainWindow::*handler)()) {
    On(this, sender, signal, handler);
  };
  on(Go, &QPushButton::clicked, &MainWindow::GoClick);
  on(CalculateCm, &QPushButton::clicked, &MainWindow::CalculateCmClick);
  on(ResetCm, &QPushButton::clicked, &MainWindow::ResetCmClick);
  on(Null00, &QToolButton::clicked, &MainWindow::Null00Click);
  on(DaoTeta, &QToolButton::clicked, &MainWindow::DaoTetaClick);
  on(DaoTeta1, &QToolButton::clicked, &MainWindow::DaoTeta1Click);
  on(DaoPsi, &QToolButton::clicked, &MainWindow::DaoPsiClick);
  on(DaoPsi1, &QToolButton::clicked, &MainWindow::DaoPsi1Click);
  on(DaoPhi, &QToolButton::clicked, &MainWindow::DaoPhiClick);
  on(DaoPhi1, &QToolButton::clicked, &MainWindow::DaoPhi1Click);
  on(DaoStop, &QToolButton::clicked, &MainWindow::DaoStopClick);
  on(DaoBack, &QToolButton::clicked, &MainWindow::DaoBackClick);
  on(DaoForvard, &QToolButton::clicked, &MainWindow::DaoForvardClick);
  on(TrackBar, &QSlider::valueChanged, &MainWindow::TrackBarChange);
  on(Timer, &QTimer::timeout, &MainWindow::TimerTimer);
  on(DaonsTable, &StringGrid::DblClick, &MainWindow::DaonsTableDblClick);
  on(Comment, &QPlainTextEdit::textChanged, &MainWindow::CommentChange);
  Comment->installEventFilter(this);
  // Menu shortcuts come before the keys of the edit fields (Ctrl+arrows pan from anywhere).
  for (QWidget* field : client_->findChildren<QLineEdit*>()) field->installEventFilter(this);
  for (QWidget* field : client_->findChildren<QPlainTextEdit*>()) field->installEventFilter(this);

  connect(Canvas, &SceneCanvas::MouseDown, this, [this](Qt::MouseButton b, int x, int y) {
    Reported([&] { FormMouseDown(b, x, y); });
  });
  connect(Canvas, &SceneCanvas::MouseUp, this, [this](Qt::MouseButton b, int x, int y) {
    Reported([&] { FormMouseUp(b, x, y); });
  });
}

// Keeps the control panel at its fixed height along the bottom and Panel1 at its right edge, and
// gives the rest to the canvas. With a client width of 604 and a frame of 1 pixel, Panel1 starts
// at 604 - 1 - 243 = 360 and is 182 - 2 = 180 high.
void MainWindow::LayoutClient() {
  const int w = client_->width(), h = client_->height();
  Pan->setGeometry(0, h - PanHeight, w, PanHeight);
  const int inset = Pan->frameWidth();
  Panel1->setGeometry(w - inset - Panel1Width, inset, Panel1Width, PanHeight - 2 * inset);
  // A client area lower than the panel would give a negative height; the canvas then gets 0.
  Canvas->setGeometry(0, 0, w, std::max(0, h - PanHeight));
  Canvas->FitImage();
}

int MainWindow::OuterWidth() const { return width(); }

int MainWindow::PanTop() const { return Pan->y(); }

int MainWindow::Panel1Left() const { return Panel1->x(); }

// Takes the settings of one step from the controls as they stand. The law buttons share a parent,
// so Qt unchecks the others when one is chosen and the loop finds a single law. The array must
// keep the order of LawRows, as the index links the two; the assertion checks only the length.
StepControls MainWindow::ReadStepControls() const {
  StepControls c;
  const QRadioButton* const choices[] = {EGravons, PEGravons, PESGravons};  // LawRows' order
  static_assert(std::size(choices) == std::size(LawRows), "a button for every law");
  for (std::size_t i = 0; i < std::size(choices); ++i)
    if (choices[i]->isChecked()) c.law = LawRows[i].law;
  c.cool = Cool->isChecked();
  c.blockade = Blockade->isChecked();
  c.readout = ReadoutOf(session_.ListVelocities);
  return c;
}

// The actions are switched off as well as the submenu, since they also belong to the window and F5
// would otherwise still work.
void MainWindow::SetImagesEnabled(bool enabled) {
  Images->menuAction()->setEnabled(enabled);
  Daons1->setEnabled(enabled);
  Spiral1->setEnabled(enabled);
}

// Changes everything that shows whether a run is on: the button's caption and icon, and the two
// lamps, of which one is bright while the other is dark. It changes the display only; the run's
// own state is kept in the session.
void MainWindow::SetGoRunning(bool running) {
  // A style makes its icons anew at every call (a millisecond here, at each Go and Stop).
  if (goIcons_.style != style()) {
    goIcons_.style = style();
    goIcons_.go = style()->standardIcon(QStyle::SP_DialogOkButton);
    goIcons_.stop = style()->standardIcon(QStyle::SP_DialogCancelButton);
  }
  Go->setText(running ? tr("Stop") : tr("Go"));
  Go->setIcon(running ? goIcons_.stop : goIcons_.go);
  ShapeRed->SetBrushColor(running ? QColor(255, 0, 0) : Maroon);
  ShapeLime->SetBrushColor(running ? QColor(0, 128, 0) : Lime);
}

// Stores the current name as the one to reopen, which FormCreate() reads as the first line at the
// next start.
void MainWindow::WriteStartFile() {
  session_.LastFileName = session_.CurrentFileName;
  pond::WriteStartFile(startFile_, session_.LastFileName);
}

void MainWindow::LoadCommentLines(const std::vector<std::string>& lines) {
  QStringList text;
  for (const std::string& line : lines) text << QString::fromStdString(line);
  const QString joined = text.join('\n');
  // Replacing the text emits textChanged, which runs CommentChange(), and also clears the undo
  // history, so an equal text is left alone.
  if (joined != Comment->toPlainText()) Comment->setPlainText(joined);
  // Done in either case: what was just loaded counts as written.
  writtenComment_ = joined;
}

std::vector<std::string> MainWindow::CommentLines() const {
  std::vector<std::string> lines;
  // Empty lines are kept, so joining these lines again gives the same text. An empty field yields
  // one empty line, not none.
  for (const QString& line : Comment->toPlainText().split('\n')) lines.push_back(line.toStdString());
  return lines;
}

// Brings up one of three starts. With no readable start file it creates an empty one and builds
// the spiral; with an empty first line, or a file given at start, it builds the spiral too;
// otherwise it opens the remembered file.
void MainWindow::FormCreate() {
  // First, so that a start-up cut short by a file error still leaves the run stopped (else the
  // first Go would only run the stop branch).
  session_.RunStopped = true;
  // Takes its numbers from the laid-out window, so LayoutClient() must have run before.
  InitViewPlacement(view_, OuterWidth(), PanTop());
  session_.StructureMode = true;

  startFile_ = StartFilePath();
  const std::optional<std::string> firstLine = TryReadStartFile(startFile_);
  if (!firstLine) {
    CreateEmptyFile(startFile_);
    BuildStructure(sys_, session_, session_.StructureMode, view_);
    session_.CurrentFileName = SpiralTitle;
  } else {
    session_.LastFileName = *firstLine;
    if (session_.LastFileName.empty() || skipRemembered_) {
      BuildStructure(sys_, session_, session_.StructureMode, view_);
      session_.CurrentFileName = SpiralTitle;
    } else {
      // Cleared before the file is tried, so if the file cannot be read BuildStructure() below is
      // passed false, unlike in the branches above, and the field shows EasySquareTitle in place
      // of the file's name.
      session_.StructureMode = false;
      Go->setEnabled(true);
      session_.CurrentFileName = session_.LastFileName;
      FName->setText(QString::fromStdString(session_.CurrentFileName));
      if (!TryReadTaonFileTold(session_.CurrentFileName, record_)) {
        BuildStructure(sys_, session_, session_.StructureMode, view_);
        FName->setText(EasySquareTitle);
      } else {
        ApplyTaonRecord(record_, sys_, session_);
        // The commentary is optional: when none can be read, the field and the settings stay as
        // they are.
        if (auto lines = TryReadCommentary(CommentaryFileName(session_.CurrentFileName))) {
          LoadCommentLines(*lines);
          ApplyCommentarySettings(*lines);
        }
      }
    }
  }

  // The view controls' step sizes are set only after the files: a start-up cut short by a file
  // error leaves them as they were.
  InitViewSteps(view_);
  // Reached from all the branches, so the listing and the dt field show whatever system was loaded
  // or built.
  FillListing();
  EditDT->setText(NumberText(sys_.TimeStep));
}

// Goes through closeEvent(), so leaving by the menu asks the same question as closing the window.
void MainWindow::Exit1Click() { close(); }

void MainWindow::About1Click() { AboutDialog->exec(); }

void MainWindow::closeEvent(QCloseEvent* event) {
  // Edited taons or typed commentary would go with the window: one question; Cancel, or a save
  // that is cancelled or fails, keeps the window open.
  const bool taons = TaonsChanged, comment = CommentUnsaved();
  if (taons || comment) {
    const QString question =
        !taons ? tr("The commentary was changed and is not saved. Save it before closing?")
        : !comment
            ? tr("The taons were changed and are not saved. Save them before closing?")
            : tr("The taons and the commentary were changed and are not saved. Save them before "
                 "closing?");
    const Prompts::Answer answer = CurrentPrompts().Ask(this, question.toStdString());
    // Succeeds only if no error was reported and the taons no longer count as changed. The second
    // test catches a save the user cancelled, which need not raise an error.
    const auto saved = [&] {
      return Reported([&] {
               if (taons) SaveTaonsBeforeClosing();
               // The commentary waits for the taons: if their save was cancelled, nothing more is
               // written and the window stays open.
               if (comment && !TaonsChanged) WriteCommentFile();
             }) &&
             !TaonsChanged;
    };
    // Saving is tried only after Yes, as the last operand is not evaluated otherwise. Any answer
    // other than Yes or Cancel closes the window without saving.
    if (answer == Prompts::Answer::Cancel || (answer == Prompts::Answer::Yes && !saved())) {
      event->ignore();
      return;
    }
  }
  // A run in progress ends with its current step; the program then ends with the window.
  if (RunInProgress()) {
    session_.RunStopped = true;
  }
  event->accept();
}

void MainWindow::SaveTaonsBeforeClosing() {
  // The spiral's mode keeps Save from writing; the edited taons are written all the same.
  if (session_.StructureMode || FileOfName(session_.CurrentFileName).empty()) {
    SaveUnderChosenName();
    return;
  }
  Save1Click();
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The native window does not exist while the constructor runs, so the filter for expose events
  // is installed at the first show that has one. The flag keeps later shows from repeating it.
  if (!exposeWatched_ && windowHandle()) {
    windowHandle()->installEventFilter(this);
    exposeWatched_ = true;
  }
}

// Filters run before the watched object sees the event. Apart from claimed shortcuts, events are
// only observed here and go on to their widgets through the base class.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    // Qt first offers a key to the focused field as a ShortcutOverride. Ctrl+Left, for example,
    // would be taken by a text field to move by a word; stopping the offer here leaves the key to
    // the menu action. A disabled action claims nothing, so its key stays with the field.
    const QKeySequence typed(static_cast<QKeyEvent*>(event)->keyCombination());
    for (const QAction* a : actions())
      if (a->isEnabled() && a->shortcuts().contains(typed))
        return true;  // not claimed by the field: the shortcut fires
  }
  if (watched == windowHandle()) {
    // The window system asks for a repaint: the paint handler's work runs before the widgets
    // are painted, so they show the fresh frame.
    if (event->type() == QEvent::Expose && windowHandle()->isExposed() && created_)
      Reported([this] { FormPaint(); });
  } else if (watched == client_) {
    if (event->type() == QEvent::Resize) {
      // The layout follows every resize, even during construction; only the handler that works on
      // the loaded state waits for created_.
      LayoutClient();
      if (created_) Reported([this] { FormResize(); });
    }
  } else if (watched == LTime) {
    if (event->type() == QEvent::MouseButtonDblClick) Reported([this] { LTimeDblClick(); });
  } else if (watched == EditDT) {
    // The exit handler runs before the field itself learns that it has lost the focus.
    if (IsFocusMovedAway(event)) Reported([this] { EditDTExit(); });
  } else if (watched == Comment) {
    if (IsFocusMovedAway(event)) Reported([this] { CommentExit(); });
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace pond
