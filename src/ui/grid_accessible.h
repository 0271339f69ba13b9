#pragma once
// What a screen reader hears of a StringGrid: a table whose children are all its cells, the
// fixed row, the fixed column and the corner included, row by row from (0, 0); each named by
// its text and described by its column heading and row number.
namespace pond {

// Installs the grids' accessibility factory; once is enough, later calls do nothing.
void InstallGridAccessibility();

}  // namespace pond
