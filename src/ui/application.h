#pragma once
namespace pond {
// Names of the application: the title "Ponderalis", and "ponderalis" for its configuration
// folder (<config>/ponderalis). Call right after creating the QApplication.
void SetApplicationNames();
}  // namespace pond
