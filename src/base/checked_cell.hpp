#pragma once

// A value with run-time borrow checks, for state shared within one thread:
// any number of shared borrows, or one exclusive borrow. A conflicting borrow
// is a programming error and aborts with a message naming the caller, in
// release builds too. Not a mutex: never share one between threads.

#include <optional>
#include <source_location>
#include <utility>

#include "base/check.hpp"

namespace base {

template <class T>
class CheckedCell {
 public:
  // Shared borrow: read access while it lives.
  class Ref {
   public:
    Ref(Ref&& o) noexcept : cell_(std::exchange(o.cell_, nullptr)) {}
    Ref& operator=(Ref&& o) noexcept {
      if (this != &o) {
        release();
        cell_ = std::exchange(o.cell_, nullptr);
      }
      return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { release(); }

    const T& get() const { return checked()->value_; }
    const T& operator*() const { return get(); }
    const T* operator->() const { return &get(); }

   private:
    friend class CheckedCell;
    explicit Ref(const CheckedCell* cell) : cell_(cell) { ++cell_->borrows_; }
    const CheckedCell* checked() const {
      MQL_CHECK(cell_ != nullptr, "use of a moved-from CheckedCell borrow");
      return cell_;
    }
    void release() {
      if (cell_ != nullptr) --cell_->borrows_;
      cell_ = nullptr;
    }
    const CheckedCell* cell_;
  };

  // Exclusive borrow: write access while it lives.
  class RefMut {
   public:
    RefMut(RefMut&& o) noexcept : cell_(std::exchange(o.cell_, nullptr)) {}
    RefMut& operator=(RefMut&& o) noexcept {
      if (this != &o) {
        release();
        cell_ = std::exchange(o.cell_, nullptr);
      }
      return *this;
    }
    RefMut(const RefMut&) = delete;
    RefMut& operator=(const RefMut&) = delete;
    ~RefMut() { release(); }

    T& get() const { return checked()->value_; }
    T& operator*() const { return get(); }
    T* operator->() const { return &get(); }

   private:
    friend class CheckedCell;
    explicit RefMut(CheckedCell* cell) : cell_(cell) { cell_->borrows_ = kExclusive; }
    CheckedCell* checked() const {
      MQL_CHECK(cell_ != nullptr, "use of a moved-from CheckedCell borrow");
      return cell_;
    }
    void release() {
      if (cell_ != nullptr) cell_->borrows_ = 0;
      cell_ = nullptr;
    }
    CheckedCell* cell_;
  };

  template <class... Args>
  explicit CheckedCell(Args&&... args) : value_(std::forward<Args>(args)...) {}
  // Guards point into the cell, so it stays where it was made.
  CheckedCell(const CheckedCell&) = delete;
  CheckedCell& operator=(const CheckedCell&) = delete;
  ~CheckedCell() { MQL_CHECK(borrows_ == 0, "CheckedCell destroyed while borrowed"); }

  // Aborts when the cell is mutably borrowed.
  [[nodiscard]] Ref borrow(std::source_location at = std::source_location::current()) const {
    if (borrows_ == kExclusive) [[unlikely]]
      conflict(at, "CheckedCell already mutably borrowed", "borrow()");
    return Ref(this);
  }

  // Aborts when the cell is borrowed in any way.
  [[nodiscard]] RefMut borrow_mut(std::source_location at = std::source_location::current()) {
    if (borrows_ == kExclusive) [[unlikely]]
      conflict(at, "CheckedCell already mutably borrowed", "borrow_mut()");
    if (borrows_ != 0) [[unlikely]]
      conflict(at, "CheckedCell already borrowed", "borrow_mut()");
    return RefMut(this);
  }

  // Empty instead of aborting on a conflict.
  [[nodiscard]] std::optional<Ref> try_borrow() const {
    if (borrows_ == kExclusive) return std::nullopt;
    return Ref(this);
  }
  [[nodiscard]] std::optional<RefMut> try_borrow_mut() {
    if (borrows_ != 0) return std::nullopt;
    return RefMut(this);
  }

  [[nodiscard]] bool is_borrowed() const { return borrows_ != 0; }
  [[nodiscard]] bool is_mutably_borrowed() const { return borrows_ == kExclusive; }

 private:
  static constexpr int kExclusive = -1;

  [[noreturn]] static void conflict(const std::source_location& at, const char* what,
                                    const char* call) {
    check_failed(at.file_name(), static_cast<int>(at.line()), call, what);
  }

  T value_;
  mutable int borrows_ = 0;  // > 0: shared borrows; kExclusive: one exclusive
};

}  // namespace base
