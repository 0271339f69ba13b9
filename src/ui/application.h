#pragma once
namespace pond {
// The program's title: the main window's caption and the caption of its message boxes.
inline constexpr char ApplicationTitle[] = "Ponderalis";
// Names of the application: "ponderalis" for its configuration folder (<config>/ponderalis).
// No display name: the window system would append it to every dialog's caption. Call right
// after creating the QApplication.
void SetApplicationNames();
}  // namespace pond
