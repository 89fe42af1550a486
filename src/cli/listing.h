// The listings of vok-cli (list, files, log, status, journal), each column described once: its
// header in the text table, its key in the JSON output (docs/json-output.md) and how a row
// gives its value. A column may belong to one output only (the JSON gives the lock's host, time
// and comment as members of their own, the table as one "Lock" text).
#pragma once

#include "cli/json_writer.h"
#include "cli/text_table.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vokcli {

// One value of a row: a text, a number or a yes/no.
class Cell {
 public:
  // A text that lives in the row (it must outlive the cell).
  static Cell View(std::string_view text) { return Cell(Kind::Text, text); }
  // A text made for the cell.
  static Cell Text(std::string text) {
    Cell cell(Kind::Text, {});
    cell.owned_ = std::move(text);
    return cell;
  }
  static Cell Number(std::int64_t value) {
    Cell cell(Kind::Number, {});
    cell.number_ = value;
    return cell;
  }
  // A yes/no: JSON true or false; the table shows `shown` for yes and nothing for no.
  static Cell Flag(bool set, std::string_view shown) {
    Cell cell(Kind::Flag, set ? shown : std::string_view());
    cell.flag_ = set;
    return cell;
  }

  // What the table shows.
  std::string TableText() const {
    return kind_ == Kind::Number ? std::to_string(number_) : std::string(Shown());
  }
  // The JSON value of the member (the key is written by the caller).
  void WriteJson(JsonWriter& json) const {
    if (kind_ == Kind::Number) {
      json.Number(number_);
    } else if (kind_ == Kind::Flag) {
      json.Bool(flag_);
    } else {
      json.String(Shown());
    }
  }

 private:
  enum class Kind { Text, Number, Flag };
  Cell(Kind kind, std::string_view view) : kind_(kind), view_(view) {}
  std::string_view Shown() const { return owned_.empty() ? view_ : std::string_view(owned_); }

  Kind kind_;
  std::string_view view_;
  std::string owned_;
  std::int64_t number_ = 0;
  bool flag_ = false;
};

template <typename Row>
struct Column {
  std::string_view header;  // in the text table; empty: the JSON output only
  std::string_view key;     // in the JSON output; empty: the table only
  std::function<Cell(const Row&)> cell;
};

template <typename Row>
using Columns = std::vector<Column<Row>>;

// The JSON object of one row: a member for each column with a key, in the columns' order.
template <typename Row>
void WriteJsonRow(JsonWriter& json, const Columns<Row>& columns, const Row& row) {
  json.BeginObject();
  for (const Column<Row>& column : columns) {
    if (column.key.empty()) continue;
    json.Key(column.key);
    column.cell(row).WriteJson(json);
  }
  json.EndObject();
}

// The member key of the enclosing object: an array of the rows' objects.
template <typename Row>
void WriteJsonRows(JsonWriter& json, std::string_view key, const Columns<Row>& columns,
                   const std::vector<Row>& rows) {
  json.Key(key);
  json.BeginArray();
  for (const Row& row : rows) WriteJsonRow(json, columns, row);
  json.EndArray();
}

// A text table with the columns that have a header, in the columns' order.
template <typename Row>
TextTable MakeTable(const Columns<Row>& columns) {
  std::vector<std::string> headers;
  for (const Column<Row>& column : columns) {
    if (!column.header.empty()) headers.emplace_back(column.header);
  }
  return TextTable(std::move(headers));
}

template <typename Row>
void AddTableRow(TextTable& table, const Columns<Row>& columns, const Row& row,
                 Colour colour = Colour::Default) {
  std::vector<std::string> cells;
  cells.reserve(columns.size());
  for (const Column<Row>& column : columns) {
    if (!column.header.empty()) cells.push_back(column.cell(row).TableText());
  }
  table.AddRow(std::move(cells), colour);
}

}  // namespace vokcli
