#pragma once
// The main window: controls, menus, start-up, scene, listing and the run. It owns the one taon
// system, the one view state and the one file record buffer of the program.
//
// Handlers keep the names of the controls and events they serve. Every handler connected to a
// control runs inside the default error report (ui/error_report.h); call them directly in
// tests, or through Reported(...) to get the report as a user would.
//
// Handlers live in several files:
//   main_window.cpp            construction, FormCreate, about, Exit, closing
//   main_window_help.cpp       English Help, Russian Help, Poland Help
//   main_window_scene.cpp      DrawTaonScene, DrawStructureScene, ClearScene, RedrawScene,
//                              FormPaint, FormResize, FillListing, DaonsTableDblClick
//   main_window_run.cpp        GoClick, Run, EditDTExit, LTimeDblClick
//   main_window_view.cpp       turning, zoom, track bar, mouse, spin, numbers, pan, centre
//   main_window_documents.cpp  Open, Save, Save As, commentary, Spiral, Taons
//   main_window_tools.cpp      centre of mass, reset, velocity reset, New
//   main_window_extras.cpp     readout plot, trails, picture export, single step, drawing pace
#include <QIcon>
#include <QKeySequence>
#include <QMainWindow>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dynamics/readout_history.h"
#include "dynamics/step.h"
#include "model/taon_system.h"
#include "scene/scene_painter.h"
#include "storage/taon_file.h"
#include "ui/number_fields.h"
#include "ui/session_state.h"
#include "view/trails.h"
#include "view/view_state.h"

class QAction;
class QCheckBox;
class QFrame;
class QGroupBox;
class QImage;
class QRegion;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;
class QTimer;
class QToolButton;

namespace pond {

class AboutBox;
class EditDlg;
class HelpWindow;
class ReadoutPlot;
class RoundShape;
class SceneCanvas;
class StringGrid;
class VideoRecording;

// <config>/ponderalis/Start.tnfm, <config> being $XDG_CONFIG_HOME or ~/.config.
std::string StartFilePath();

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  // Builds the window and runs FormCreate. A file to open at start (the command line's) is
  // opened as Open does, in place of the remembered one; when it cannot be read, the error box
  // comes first and the start goes on as without it.
  explicit MainWindow(QWidget* parent = nullptr, const std::string& openAtStart = {});
  ~MainWindow() override;

  TaonSystem& state() { return sys_; }
  SessionState& session() { return session_; }
  ViewState& view() { return view_; }
  TaonFileRecord& record() { return record_; }  // the file record buffer, padding kept
  SceneCanvas* canvas() { return Canvas; }
  const std::string& startFile() const { return startFile_; }

  // Runs a handler inside the default error report, as a control's event does.
  bool Reported(const std::function<void()>& handler);

  // Law, Cool and Blockade as the widgets stand now, and the readout the listing asks for.
  StepControls ReadStepControls() const;
  // The window's outer width and the top of the bottom panel: the drawing area's extent.
  int OuterWidth() const;
  int PanTop() const;
  // The left edge of Panel1 inside Pan: the width the listing, the commentary and the file
  // name field are fitted to.
  int Panel1Left() const;

  // "Writing the start file": LastFileName <- CurrentFileName, written without a line end.
  void WriteStartFile();
  // Save As past its structure-mode test: the save dialog, then the chosen name, the taon
  // file and the start file (shared with the velocity reset).
  void SaveUnderChosenName();
  // Loads commentary lines into Comment; the memo's change event fires only when the text differs.
  void LoadCommentLines(const std::vector<std::string>& lines);
  // Sets the law and Cool that a loaded commentary names in its fixed line (ui/commentary_settings.h)
  // and says so in the note; nothing where it names none, so they carry over.
  void ApplyCommentarySettings(const std::vector<std::string>& lines);
  // A passing message over the foot of the drawing area (not part of the frame); hides itself.
  void ShowNote(const QString& text);
  QLabel* Note = nullptr;  // made by the first ShowNote
  // The memo's lines, as a commentary file holds them.
  std::vector<std::string> CommentLines() const;
  // Enables or disables the "Show Images" submenu with its commands.
  void SetImagesEnabled(bool enabled);

  // The gravon editor dialog, created by the program start after this window (not owned).
  // New1Click shows it modally.
  EditDlg* GravonEditor = nullptr;
  AboutBox* AboutDialog = nullptr;  // owned
  HelpWindow* EnglishHelp = nullptr;  // owned, made by the first English Help
  // Our own Russian and Polish help, shown by Russian Help and Poland Help when their old file
  // cannot be shown; owned, made when first shown.
  HelpWindow* RussianHelp = nullptr;
  HelpWindow* PolishHelp = nullptr;

  // --- state of the window's own handlers
  bool TimeLabelLive = false;  // LTime shows the count after every step
  bool CommentChanged = false;
  // Taon values stored by the editor's "Yes" or zeroed by the velocity reset and not yet in a
  // file: closing asks, as it does for unsaved commentary. A run is no edit.
  bool TaonsChanged = false;

  // --- start-up
  void FormCreate();

  // --- menu: File
  void New1Click();
  void Open1Click();
  void OpenTaonFile(const std::string& name);  // Open past its dialog
  void Save1Click();
  void Saveas1Click();
  void Exit1Click();
  // --- menu: View
  void Daons1Click();
  void Spiral1Click();
  void ShowSpinClick();
  void ShowNumbersOfPointsClick();
  void MoveToCenterClick();
  // --- hidden menu: Manager
  void Left1Click();
  void Right1Click();
  void Up1Click();
  void Down1Click();
  // --- menu: Help
  void Help1Click();
  void RusHelpClick();
  void PolHelpClick();
  void About1Click();

  // --- run
  void GoClick();
  void Run(std::int32_t startCount);
  void EditDTExit();
  void LTimeDblClick();
  bool RunInProgress() const { return runDepth_ > 0; }  // a Run is on the stack
  int RunDepth() const { return runDepth_; }

  // --- listing
  void FillListing();
  void DaonsTableDblClick();

  // --- centre of mass, velocity reset
  void CalculateCmClick();
  void ResetCmClick();
  void Null00Click();

  // --- commentary
  void CommentChange();
  void CommentExit();
  // The memo's text differs from what was last loaded from or written to a commentary file.
  bool CommentUnsaved() const;
  // Writes the memo beside the current file, as leaving it with Yes does.
  void WriteCommentFile();
  // Writes edited taons before the window closes: to the current file, or under a chosen name
  // where there is none (TaonsChanged stays set when that is cancelled).
  void SaveTaonsBeforeClosing();

  // --- view controls
  void DaoTetaClick();
  void DaoTeta1Click();
  void DaoPsiClick();
  void DaoPsi1Click();
  void DaoPhiClick();
  void DaoPhi1Click();
  void DaoStopClick();
  void DaoBackClick();
  void DaoForvardClick();
  void TrackBarChange();
  void TimerTimer();
  void FormMouseDown(Qt::MouseButton button, int x, int y);
  void FormMouseUp(Qt::MouseButton button, int x, int y);

  // --- scene
  void FormPaint();
  void FormResize();
  void DrawTaonScene();
  void DrawStructureScene();
  void ClearScene();
  void RedrawScene();

  // --- additions to the original window, all off until asked for
  void ExportPictureClick();
  // The drawing area as a picture (Export Picture, Record Video): the frame on the screen, but
  // for a centre-of-mass mark the top controls hide, with the caption when asked for.
  QImage Picture(bool caption);
  // The state as it stands now as a picture, drawn under the current view.
  QImage PictureOfState(bool caption);
  // The parts of the drawing area the controls along the top edge cover.
  QRegion CoveredArea() const;
  // Step, time and law, as a picture's caption says them.
  QString CaptionOf(std::int32_t step) const;
  const ScenePainter& painter() const { return painter_; }
  // A file beside the current one, named after it with `extension` (".png"); empty when the
  // window has no file. Open and Save start there too.
  std::string NameBesideCurrentFile(const char* extension) const;
  void SingleStepClick();
  void ReadoutPlotClick();
  void TrailsClick();
  void SetTrailLength(int length);
  // View extras: off, the picture is as documented.
  void LargerDotsClick();
  void FitPictureClick();
  void AxesMarkClick();
  void PictureCaptionClick();
  const SceneExtras& extras() const { return extras_; }
  // Frame and listing every n-th step of a run (1, 10 or 100); the last step is always drawn.
  void SetDrawEvery(int n);
  int DrawEvery() const { return drawEvery_; }
  // Longest time a paced run goes without handing over to the event queue (2 ms unless set;
  // 0: after every step, as an unpaced run does).
  void SetPacedHandOver(qint64 nanoseconds) { pacedHandOverNs_ = nanoseconds; }
  // The readout of every step since the last Open, New or Taons (or Clear).
  ReadoutHistory& readouts() { return readouts_; }
  TaonTrails& trails() { return trails_; }
  ReadoutPlot* Plot = nullptr;  // made when first asked for
  VideoRecording* Recording = nullptr;  // File > Record Video…

  // --- controls along the top edge
  QCheckBox* Blockade;
  QCheckBox* CheckBox1;
  QLineEdit* EditCalPart1;
  QLineEdit* EditCalPart2;
  QLineEdit* EditCalPart3;
  QLineEdit* EditCalPart4;
  QLineEdit* EditVectorCm;
  QLineEdit* EditSpeedCm;
  QPushButton* CalculateCm;
  QCheckBox* StopCm;
  QPushButton* ResetCm;
  QFrame* Bevel;  // invisible marker of the drawing area's top-left corner
  SceneCanvas* Canvas;

  // --- bottom panel
  QFrame* Pan;
  QTabWidget* PageControl;
  QWidget* TabSheet1;
  QWidget* TabSheet2;
  StringGrid* DaonsTable;
  QPlainTextEdit* Comment;
  QLineEdit* FName;
  QFrame* Panel1;
  QGroupBox* RadioGroup1;
  QRadioButton* EGravons;
  QRadioButton* PEGravons;
  QRadioButton* PESGravons;
  QLabel* Label1;
  QLabel* LTime;
  QCheckBox* ShowList;
  QCheckBox* Cool;
  QToolButton* Null00;
  QLabel* DtLabel;
  QLineEdit* EditDT;
  RoundShape* ShapeLime;
  RoundShape* ShapeRed;
  QPushButton* Go;
  QToolButton* DaoTeta;
  QToolButton* DaoTeta1;
  QToolButton* DaoPsi;
  QToolButton* DaoPsi1;
  QToolButton* DaoPhi;
  QToolButton* DaoPhi1;
  QToolButton* DaoStop;
  QToolButton* DaoBack;
  QToolButton* DaoForvard;
  QSlider* TrackBar;
  QTimer* Timer;

  // --- menus
  QMenu* FileMenu;
  QAction* New1;
  QAction* Open1;
  QAction* Save1;
  QAction* Saveas1;
  QAction* Exit1;
  QMenu* ViewMenu;
  QMenu* Images;
  QAction* Daons1;
  QAction* Spiral1;
  QAction* ShowSpin;
  QAction* ShowNumbersOfPoints;
  QAction* MoveToCenter;
  QMenu* Manager1;
  QAction* Left1;
  QAction* Right1;
  QAction* Up1;
  QAction* Down1;
  QMenu* HelpMenu;
  QAction* Help1;
  QAction* RusHelp;
  QAction* PolHelp;
  QAction* About1;
  QAction* ExportPicture;
  QAction* ReadoutPlotItem;
  QAction* Trails;
  QMenu* TrailLength;
  QMenu* DrawingPace;
  QMenu* ExtrasMenu;
  QAction* SingleStep;
  QAction* LargerDots;
  QAction* FitPicture;
  QAction* AxesMark;
  QAction* PictureCaption;  // Export Picture adds the caption

 signals:
  // A step of a run was made (its count), before its frame is drawn.
  void StepMade(std::int32_t counter);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void BuildMenus();
  void Wire();
  void LayoutClient();
  // Hands the old help file to the desktop's viewer; where that cannot show it, our own help in
  // that language ("ru" or "pl") comes up in its place.
  void ShowHelpFile(const QString& name, const QString& language);
  void ShowHelpWindow(HelpWindow*& window, const QString& language);
  void SetGoRunning(bool running);
  void WriteListing();
  // A menu item whose shortcut works with the window and whose handler runs in the error report.
  QAction* MenuItem(QMenu* menu, const QString& text, void (MainWindow::*handler)(),
                    const QKeySequence& shortcut = {});
  void BuildExtras();
  void NameControls();
  QAction* ExitSeparator() const;  // the File menu's separator above Exit
  // One step of the run loop's work up to its hand-over to the event queue: the frame and the
  // listing when the pace asks for them or drawNow. True when they were drawn.
  bool LoopStep(std::int32_t& counter, bool drawNow);
  // The readout fields and a live count, as of the last step LoopStep made.
  void ShowReadouts();
  void DrawStepFrame();
  // Trails and plotted readouts belong to the system they came from.
  void ForgetRunHistory();

  // What FillListing last listed; the grid's texts are made from it when the grid is read.
  struct ListingSnapshot {
    bool annihilationOn = false;
    bool velocities = false;
    int count = 0;
    char separator = '.';
    SlotArray<std::uint8_t> present;
    SlotArray<std::array<Extended, 5>> values;  // A, B and the three listed components
  };
  ListingSnapshot listing_;

  TaonSystem sys_;
  SessionState session_;
  StepThread stepThread_;  // the second thread of sys_'s steps
  ViewState view_;
  TaonFileRecord record_;
  ReadoutHistory readouts_;
  TaonTrails trails_;
  ScenePainter painter_;
  SceneExtras extras_;
  std::shared_ptr<const TaonFrame> lastFrame_;  // the taon frame on the screen; none: a figure
  std::int32_t lastFrameStep_ = 0;
  int drawEvery_ = 1;
  struct {
    const QStyle* style = nullptr;
    QIcon go, stop;
  } goIcons_;  // Go's two icons, from the style they were made with
  struct {
    Extended distance = 0, speed = 0;
  } stepReadout_;  // the Cm readouts of the last step LoopStep made
  bool readoutsDue_ = false;  // not yet in the fields
  qint64 pacedHandOverNs_ = 2'000'000;
  std::string startFile_;
  QString writtenComment_;  // the memo's text as last loaded or written
  QWidget* client_ = nullptr;
  QTimer* noteTimer_ = nullptr;
  int runDepth_ = 0;
  bool exposeWatched_ = false;
  bool created_ = false;  // FormCreate has run; resize and paint handlers may act
  bool skipRemembered_ = false;  // a file given at start replaces the remembered one
};

}  // namespace pond
