// The rows of a table, kept as one text with the end of each cell, so that a
// long table costs no allocation per row or cell. A row may have any number
// of cells.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace output {

// Walks the items of an indexable owner by position; dereferencing gives
// owner[i] by value (a view).
template <class Owner, class Item>
class indexIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = Item;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = Item;
  indexIterator() = default;
  indexIterator(const Owner* owner, std::size_t i) : owner_(owner), i_(i) {}
  Item operator*() const { return (*owner_)[i_]; }
  indexIterator& operator++() {
    ++i_;
    return *this;
  }
  indexIterator operator++(int) {
    indexIterator old = *this;
    ++i_;
    return old;
  }
  bool operator==(const indexIterator& o) const { return i_ == o.i_; }

 private:
  const Owner* owner_ = nullptr;
  std::size_t i_ = 0;
};

class rowList {
 public:
  // One row's cells, valid until the list changes.
  class row {
   public:
    using iterator = indexIterator<row, std::string_view>;
    row(const rowList& list, std::size_t first, std::size_t last) : list_(&list), first_(first), last_(last) {}
    std::size_t size() const { return last_ - first_; }
    bool empty() const { return first_ == last_; }
    std::string_view operator[](std::size_t i) const { return list_->Cell(first_ + i); }
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, size()}; }

   private:
    const rowList* list_;
    std::size_t first_, last_;  // cell indexes
  };
  using iterator = indexIterator<rowList, row>;

  rowList() = default;
  rowList(std::initializer_list<std::initializer_list<std::string_view>> rows) {
    for (const auto& cells : rows) push_back(cells);
  }

  void push_back(std::initializer_list<std::string_view> cells) { AddRow(cells); }
  void push_back(const std::vector<std::string>& cells) { AddRow(cells); }
  void push_back(const std::vector<std::string_view>& cells) { AddRow(cells); }
  // Room for `rows` rows of `cells` cells and `bytes` bytes of text in all.
  void reserve(std::size_t rows, std::size_t cells = 0, std::size_t bytes = 0) {
    rowEnds_.reserve(rows);
    cellEnds_.reserve(rows * cells);
    text_.reserve(bytes);
  }
  void clear() {
    text_.clear();
    cellEnds_.clear();
    rowEnds_.clear();
  }

  std::size_t size() const { return rowEnds_.size(); }
  bool empty() const { return rowEnds_.empty(); }
  row operator[](std::size_t r) const { return row(*this, r == 0 ? 0 : rowEnds_[r - 1], rowEnds_[r]); }
  row back() const { return (*this)[size() - 1]; }
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }
  // Bytes of all cells together.
  std::size_t textSize() const { return text_.size(); }

 private:
  template <class Cells>
  void AddRow(const Cells& cells) {
    for (std::string_view c : cells) {
      text_.append(c);
      cellEnds_.push_back(text_.size());
    }
    rowEnds_.push_back(cellEnds_.size());
  }
  std::string_view Cell(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : cellEnds_[i - 1];
    return std::string_view(text_).substr(begin, cellEnds_[i] - begin);
  }

  std::string text_;
  std::vector<std::size_t> cellEnds_;  // offsets into text_
  std::vector<std::size_t> rowEnds_;   // indexes into cellEnds_
};

}  // namespace output
