#include "ui/generic/sheet_forwarder.hpp"

namespace ui::generic {

namespace {

using Run = std::function<void()>;

void marshal(GClosure* closure, GValue*, guint, const GValue*, gpointer, gpointer) {
  (*static_cast<Run*>(closure->data))();
}

void release(gpointer data, GClosure*) { delete static_cast<Run*>(data); }

}  // namespace

gulong connect_forwarder(gpointer instance, const char* signal, std::function<void()> run) {
  GClosure* closure = g_closure_new_simple(sizeof(GClosure), new Run(std::move(run)));
  g_closure_add_finalize_notifier(closure, closure->data, release);
  g_closure_set_marshal(closure, marshal);
  return g_signal_connect_closure(instance, signal, closure, FALSE);
}

}  // namespace ui::generic
