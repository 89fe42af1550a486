// Plain-text tables for a terminal or a pipe: aligned columns, optional row colours.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vokcli {

// text with every character that could steer a terminal replaced by "?": C0 and C1 control
// characters, DEL, and bytes that are not valid UTF-8. Texts from project files and directory
// listings are outside input and are shown through this.
std::string Printable(std::string_view text);

// Columns the UTF-8 text takes on a terminal, by the C library's wcwidth under its UTF-8
// locale (whatever the user's locale): combining marks and other zero-width characters take
// none, East Asian wide characters and emoji two. A byte that is not UTF-8 takes one, as the
// "?" that Printable() shows for it.
size_t DisplayWidth(std::string_view text);

enum class Colour { Default, Red, Blue };

// Escape sequence that starts colour on an ANSI terminal ("" for Default), and the reset.
std::string_view ColourStart(Colour colour);
extern const char kColourReset[];

class TextTable {
 public:
  explicit TextTable(std::vector<std::string> headers) : headers_(std::move(headers)) {}
  void AddRow(std::vector<std::string> cells, Colour colour = Colour::Default);
  size_t RowCount() const { return rows_.size(); }

  // Writes the header line and the rows, columns two blanks apart, no blanks at line ends.
  // With useColour the rows get their colours as ANSI escape sequences.
  void Write(std::ostream& out, bool useColour) const;

 private:
  // A row's printable cells, each ended by a zero byte (which Printable never leaves in a
  // cell): one string per row, so that a table of a hundred thousand rows stays small.
  struct Row {
    std::string cells;
    Colour colour;
  };
  std::vector<std::string> headers_;
  std::vector<Row> rows_;
  std::vector<size_t> widths_;  // of the columns so far
};

}  // namespace vokcli
