#pragma once

// What every GObject type of the window shares: references held by C++
// records, weak references in their own cell, and the checks that class
// set-up and registration make.

#include <glib-object.h>

#include <memory>
#include <utility>

namespace ui::gobject {

// Aborts unless GTK is initialised and the caller is the process's main
// thread: widget class set-up touches GTK's own class data.
void require_gtk_main_thread(const char* type_name);

// Aborts when the type system refused to register `type_name` (an invalid
// id, or a name registered before).
void require_registered(GType id, const char* type_name);

// One strong reference to a GObject, or none. Takes over a reference with
// `adopt`, adds one with `ref`.
template <class T>
class Ref {
 public:
  Ref() = default;
  [[nodiscard]] static Ref adopt(T* object) {
    Ref r;
    r.object_ = object;
    return r;
  }
  [[nodiscard]] static Ref ref(T* object) {
    if (object != nullptr) g_object_ref(object);
    return adopt(object);
  }
  Ref(const Ref& o) : object_(o.object_) {
    if (object_ != nullptr) g_object_ref(object_);
  }
  Ref(Ref&& o) noexcept : object_(std::exchange(o.object_, nullptr)) {}
  Ref& operator=(Ref o) noexcept {
    std::swap(object_, o.object_);
    return *this;
  }
  ~Ref() { reset(); }

  void reset() {
    if (T* o = std::exchange(object_, nullptr)) g_object_unref(o);
  }
  // Hands the reference to the caller.
  [[nodiscard]] T* release() { return std::exchange(object_, nullptr); }
  [[nodiscard]] T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// A `GWeakRef` in its own heap cell, so the record holding it may move.
class WeakRef {
 public:
  WeakRef() : ref_(std::make_unique<GWeakRef>()) { g_weak_ref_init(ref_.get(), nullptr); }
  explicit WeakRef(gpointer object) : WeakRef() { set(object); }
  WeakRef(WeakRef&&) noexcept = default;
  WeakRef& operator=(WeakRef&&) noexcept = default;
  ~WeakRef() {
    if (ref_) g_weak_ref_clear(ref_.get());
  }

  void set(gpointer object) { g_weak_ref_set(ref_.get(), object); }
  // A strong reference to the object, or none once it is gone.
  template <class T = GObject>
  [[nodiscard]] Ref<T> get() const {
    return Ref<T>::adopt(static_cast<T*>(g_weak_ref_get(ref_.get())));
  }

 private:
  std::unique_ptr<GWeakRef> ref_;
};

}  // namespace ui::gobject
