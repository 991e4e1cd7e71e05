#include "app/export/export_dialog.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "app/export/widgets.hpp"
#include "app/session/session.hpp"
#include "app/shared/shared.hpp"
#include "export/encode.hpp"
#include "suite/settings/store.hpp"

namespace app::exporting {

namespace {

namespace store = suite::settings::store;
using exporter::ExportDialogModel;

constexpr const char* kFormatNames[] = {"PNG", "JPEG", "WebP", "PDF", "SVG", nullptr};
constexpr const char* kWidthChoice = "Width\u2026";

// Handlers reach the dialog through this, and do nothing once it is gone.
using Weak = std::weak_ptr<ExportDialog>;

template <class F>
void connect(GtkWidget* widget, const char* signal, const std::shared_ptr<ExportDialog>& dialog, F) {
  static_assert(std::is_empty_v<F>, "handlers carry no state");
  g_signal_connect_data(
      widget, signal, G_CALLBACK(+[](GtkWidget*, gpointer data) {
        if (auto d = static_cast<Weak*>(data)->lock()) F{}(d);
      }),
      new Weak(dialog), [](gpointer data, GClosure*) { delete static_cast<Weak*>(data); },
      GConnectFlags(0));
}

// The same for a property's "notify::" signal, whose handlers take the
// property too.
template <class F>
void connect_notify(GtkWidget* widget, const char* signal, const std::shared_ptr<ExportDialog>& dialog, F) {
  static_assert(std::is_empty_v<F>, "handlers carry no state");
  g_signal_connect_data(
      widget, signal, G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
        if (auto d = static_cast<Weak*>(data)->lock()) F{}(d);
      }),
      new Weak(dialog), [](gpointer data, GClosure*) { delete static_cast<Weak*>(data); },
      GConnectFlags(0));
}

GtkWidget* named(GtkWidget* widget, const char* name, const char* style = nullptr) {
  gtk_widget_set_name(widget, name);
  if (style) gtk_widget_add_css_class(widget, style);
  return widget;
}

bool selection_only(const ExportDialog& d) {
  return gtk_widget_get_visible(d.selection_check) &&
         gtk_check_button_get_active(GTK_CHECK_BUTTON(d.selection_check));
}

bool width_chosen(const ExportDialog& d) {
  return gtk_drop_down_get_selected(GTK_DROP_DOWN(d.scale_list)) >= d.model.scales.size();
}

const exporter::SizeOrMessage& size_cached(ExportDialog& d, bool selection) {
  auto& slot = d.size_cache[selection ? 1 : 0];
  if (!slot) {
    ExportOptions options;
    options.selection_only = selection;
    slot = subject_size(d.snapshot, options);
    ++d.sizes_computed;
  }
  return *slot;
}

void fill_scale_choices(ExportDialog& d) {
  std::vector<std::string> labels;
  for (double s : d.model.scales) labels.push_back(exporter::scale_label(s));
  labels.emplace_back(kWidthChoice);
  std::vector<const char*> texts;
  for (const std::string& l : labels) texts.push_back(l.c_str());
  texts.push_back(nullptr);
  GtkStringList* list = gtk_string_list_new(texts.data());
  gtk_drop_down_set_model(GTK_DROP_DOWN(d.scale_list), G_LIST_MODEL(list));
  g_object_unref(list);
  gtk_drop_down_set_selected(GTK_DROP_DOWN(d.scale_list), 0);
}

// The scale the width field asks for, when it can be known.
void take_width(ExportDialog& d) {
  const exporter::SubjectSize* size = d.model.known_size();
  const double value = gtk_spin_button_get_value(GTK_SPIN_BUTTON(d.width_field));
  if (size == nullptr || !(value > 0) || !(size->width > 0)) return;
  d.model.scale = value / size->width;
  d.model.forget_estimate();
}

void close_window(ExportDialog& d) {
  if (d.preview_timer != 0) {
    g_source_remove(d.preview_timer);
    d.preview_timer = 0;
  }
  if (d.window != nullptr) gtk_window_destroy(std::exchange(d.window, nullptr));
}

void on_file_chosen(const std::shared_ptr<ExportDialog>& d, const ExportOptions& options,
                    const std::vector<std::filesystem::path>& files) {
  if (files.empty() || d->window == nullptr) return;
  const std::filesystem::path path = with_format_extension(files.front(), options.format);
  ExportReport report = report_for(path, options.format, d->shared, d->dialogs, d->parent);
  ExportSnapshot snapshot = d->snapshot;
  ExportFinished finished = d->finished;
  close_window(*d);
  start_export(std::move(snapshot), options, path, std::move(report), std::move(finished));
}

}  // namespace

std::optional<std::int64_t> stored_quality(const std::filesystem::path& folder) {
  const auto value = store::get_value(folder, kQualityKey);
  if (!value) return std::nullopt;
  if (const auto* whole = std::get_if<std::int64_t>(&value->value)) return *whole;
  if (const auto* real = std::get_if<double>(&value->value)) {
    if (std::isnan(*real)) return 0;
    if (*real >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (*real <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(*real);
  }
  return std::nullopt;
}

void refresh(ExportDialog& d) {
  const bool picture = exporter::is_picture(d.model.format);
  gtk_window_set_title(d.window, fmt::format("Export {}", exporter::format_label(d.model.format)).c_str());
  gtk_widget_set_visible(d.resolution_row, picture);
  gtk_widget_set_visible(d.width_field, picture && width_chosen(d));
  gtk_widget_set_visible(d.quality_row, d.model.format == ExportFormat::Jpeg);
  gtk_widget_set_visible(d.transparent_check,
                         d.model.format == ExportFormat::Png || d.model.format == ExportFormat::Webp);
  gtk_label_set_text(GTK_LABEL(d.quality_label), d.model.quality_text().c_str());
  gtk_label_set_text(GTK_LABEL(d.dimensions_label), d.model.dimensions_text().c_str());
  gtk_label_set_text(GTK_LABEL(d.size_label), d.model.size_text().c_str());
  gtk_widget_set_sensitive(d.export_button, d.model.can_export());
}

void schedule_preview(const std::shared_ptr<ExportDialog>& d) {
  if (d->preview_timer != 0) {
    g_source_remove(d->preview_timer);
    d->preview_timer = 0;
  }
  if (d->window == nullptr) return;
  refresh(*d);
  if (!exporter::is_picture(d->model.format)) {
    gtk_picture_set_paintable(GTK_PICTURE(d->preview), nullptr);
    return;
  }
  d->preview_timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, kPreviewDelayMs,
      +[](gpointer data) -> gboolean {
        if (auto dialog = static_cast<Weak*>(data)->lock()) {
          dialog->preview_timer = 0;
          render_preview(*dialog);
        }
        return G_SOURCE_REMOVE;
      },
      new Weak(d), [](gpointer data) { delete static_cast<Weak*>(data); });
}

void render_preview(ExportDialog& d) {
  if (d.preview_timer != 0) {
    g_source_remove(d.preview_timer);
    d.preview_timer = 0;
  }
  const exporter::SubjectSize* size = d.model.known_size();
  if (size == nullptr || d.window == nullptr) return;
  const double s = d.model.scale;
  const double pixels = size->width * size->height * s * s;
  const bool reduced = pixels > kPreviewPixels;
  const double preview_scale = reduced ? s * std::sqrt(kPreviewPixels / pixels) : s;
  if (!exporter::is_picture(d.model.format) || !d.model.can_export()) return;
  ExportOptions options;
  options.format = d.model.format;
  options.scale = preview_scale;
  options.quality = d.model.quality;
  options.transparent = d.model.transparent &&
                        (d.model.format == ExportFormat::Png || d.model.format == ExportFormat::Webp);
  options.selection_only = selection_only(d);
  ++d.previews;
  auto image = export_raster(d.snapshot, options);
  std::optional<std::uint64_t> bytes;
  if (image) {
    auto encoded = exporter::encode::encode_image(*image, reduced ? ExportFormat::Png : options.format,
                                                  options.quality);
    if (encoded) {
      if (!reduced) bytes = encoded->size();
      GBytes* data = g_bytes_new(encoded->data(), encoded->size());
      GdkTexture* texture = gdk_texture_new_from_bytes(data, nullptr);
      g_bytes_unref(data);
      if (texture != nullptr) {
        gtk_picture_set_paintable(GTK_PICTURE(d.preview), GDK_PAINTABLE(texture));
        g_object_unref(texture);
      }
    }
  }
  d.model.reduced_preview = reduced;
  d.model.estimate = bytes;
  refresh(d);
}

void confirm(const std::shared_ptr<ExportDialog>& d) {
  if (d->window == nullptr || !d->model.can_export()) return;
  if (d->preview_timer != 0) {
    g_source_remove(d->preview_timer);
    d->preview_timer = 0;
  }
  if (d->model.format == ExportFormat::Jpeg && d->settings_dir) {
    (void)store::set_value(*d->settings_dir, kQualityKey,
                           store::SettingValue{std::int64_t{d->model.quality}});
  }
  ExportOptions options;
  options.format = d->model.format;
  options.scale = d->model.scale;
  options.quality = d->model.quality;
  options.transparent = d->model.transparent &&
                        (options.format == ExportFormat::Png || options.format == ExportFormat::Webp);
  options.selection_only = selection_only(*d);
  dialogs::FileChoice choice;
  choice.kind = dialogs::FileChoice::Kind::Save;
  choice.title = "Export";
  choice.suggested_name = suggested_file_name(d->snapshot, options);
  dialogs::FileFilter filter{std::string(exporter::format_label(options.format)),
                             {std::string(exporter::extension(options.format))}};
  if (options.format == ExportFormat::Jpeg) filter.suffixes.emplace_back("jpeg");
  choice.filters.push_back(std::move(filter));
  d->dialogs->choose_files(d->window, std::move(choice),
                           [weak = Weak(d), options](std::vector<std::filesystem::path> files) {
                             if (auto dialog = weak.lock()) on_file_chosen(dialog, options, files);
                           });
}

void cancel(ExportDialog& d) { close_window(d); }

std::shared_ptr<ExportDialog> open_export_dialog(std::shared_ptr<shared::SharedHandle> shared,
                                                 std::shared_ptr<dialogs::DialogService> dialogs,
                                                 std::shared_ptr<GtkWindow> parent, ExportFormat format) {
  auto d = std::make_shared<ExportDialog>();
  const std::filesystem::path folder =
      shared->read([](const session::Session& s) { return s.settings_folder(); });
  d->snapshot = snapshot_for_export(shared->read([](const session::Session& s) { return s.save_snapshot(); }));
  if (!folder.empty()) d->settings_dir = folder;
  d->shared = std::move(shared);
  d->dialogs = std::move(dialogs);
  d->parent = std::move(parent);
  const std::optional<std::int64_t> quality = d->settings_dir ? stored_quality(*d->settings_dir) : std::nullopt;
  const exporter::SizeOrMessage size = size_cached(*d, false);
  d->model = ExportDialogModel::make(format, size, quality);

  d->window = dialog_window("Export");
  gtk_window_set_resizable(d->window, FALSE);
  gtk_window_set_default_size(d->window, 420, -1);

  d->preview = named(gtk_picture_new(), "exportPreview");
  gtk_widget_set_size_request(d->preview, 380, 220);
  gtk_picture_set_content_fit(GTK_PICTURE(d->preview), GTK_CONTENT_FIT_CONTAIN);
  gtk_accessible_update_property(GTK_ACCESSIBLE(d->preview), GTK_ACCESSIBLE_PROPERTY_LABEL, "Preview", -1);
  d->format_list = named(gtk_drop_down_new_from_strings(kFormatNames), "exportFormat", "su-drop");
  gtk_drop_down_set_selected(GTK_DROP_DOWN(d->format_list), static_cast<guint>(format));
  d->selection_check = named(gtk_check_button_new_with_label("Selection only"), "exportSelection", "wp-check");
  gtk_widget_set_visible(d->selection_check, !d->snapshot.selection.empty());
  d->scale_list = named(gtk_drop_down_new(nullptr, nullptr), "exportScale", "su-drop");
  d->width_field = named(gtk_spin_button_new_with_range(1, 30000, 1), "exportWidth");
  const exporter::SubjectSize* known = d->model.known_size();
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(d->width_field),
                            known ? std::max(1.0, std::ceil(known->width)) : 1000);
  d->quality_slider = named(gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 100, 1), "jpegQuality", "su-scale");
  gtk_scale_set_draw_value(GTK_SCALE(d->quality_slider), FALSE);
  gtk_range_set_value(GTK_RANGE(d->quality_slider), d->model.quality);
  d->quality_label = named(gtk_label_new(""), "jpegPercent");
  gtk_label_set_width_chars(GTK_LABEL(d->quality_label), 4);
  gtk_label_set_xalign(GTK_LABEL(d->quality_label), 1);
  d->transparent_check =
      named(gtk_check_button_new_with_label("Transparent background"), "exportTransparent", "wp-check");
  d->dimensions_label = named(gtk_label_new(""), "exportSize", "dim-label");
  d->size_label = named(gtk_label_new(""), "exportBytes", "dim-label");
  gtk_widget_set_hexpand(d->size_label, TRUE);
  gtk_label_set_xalign(GTK_LABEL(d->size_label), 0);
  d->cancel_button = named(gtk_button_new_with_label("Cancel"), "exportCancel", "wp-secondary");
  d->export_button = named(gtk_button_new_with_label("Export\u2026"), "exportConfirm", "wp-primary");

  GtkWidget* box = dialog_content();
  gtk_box_append(GTK_BOX(box), d->preview);
  gtk_box_append(GTK_BOX(box), labelled_row("Format", d->format_list));
  gtk_box_append(GTK_BOX(box), d->selection_check);
  GtkWidget* resolution = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_box_append(GTK_BOX(resolution), d->scale_list);
  gtk_box_append(GTK_BOX(resolution), d->width_field);
  d->resolution_row = labelled_row("Resolution", resolution);
  gtk_box_append(GTK_BOX(box), d->resolution_row);
  GtkWidget* quality_box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_hexpand(d->quality_slider, TRUE);
  gtk_box_append(GTK_BOX(quality_box), d->quality_slider);
  gtk_box_append(GTK_BOX(quality_box), d->quality_label);
  d->quality_row = labelled_row("Quality", quality_box);
  gtk_box_append(GTK_BOX(box), d->quality_row);
  gtk_box_append(GTK_BOX(box), d->transparent_check);
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  for (GtkWidget* w : {d->dimensions_label, d->size_label, d->cancel_button, d->export_button}) {
    gtk_box_append(GTK_BOX(buttons), w);
  }
  gtk_box_append(GTK_BOX(box), buttons);
  gtk_window_set_child(d->window, box);
  gtk_window_set_default_widget(d->window, d->export_button);
  gtk_window_set_focus(d->window, d->export_button);

  GtkEventController* keys = gtk_event_controller_key_new();
  g_signal_connect(keys, "key-pressed",
                   G_CALLBACK(+[](GtkEventControllerKey*, guint key, guint, GdkModifierType, gpointer button) -> gboolean {
                     if (key != GDK_KEY_Escape) return FALSE;
                     g_signal_emit_by_name(button, "clicked");
                     return TRUE;
                   }),
                   d->cancel_button);
  gtk_widget_add_controller(GTK_WIDGET(d->window), keys);

  fill_scale_choices(*d);
  connect_notify(d->format_list, "notify::selected", d, [](const std::shared_ptr<ExportDialog>& x) {
    const guint index = gtk_drop_down_get_selected(GTK_DROP_DOWN(x->format_list));
    const ExportFormat f = static_cast<ExportFormat>(std::min<guint>(index, 4));
    if (f != x->model.format) {
      x->model.format = f;
      x->model.forget_estimate();
    }
    schedule_preview(x);
  });
  connect_notify(d->scale_list, "notify::selected", d, [](const std::shared_ptr<ExportDialog>& x) {
    const guint index = gtk_drop_down_get_selected(GTK_DROP_DOWN(x->scale_list));
    if (index < x->model.scales.size()) {
      x->model.scale = x->model.scales[index];
      x->model.forget_estimate();
    } else {
      take_width(*x);
    }
    schedule_preview(x);
  });
  connect(d->width_field, "value-changed", d, [](const std::shared_ptr<ExportDialog>& x) {
    if (width_chosen(*x)) take_width(*x);
    schedule_preview(x);
  });
  connect(d->quality_slider, "value-changed", d, [](const std::shared_ptr<ExportDialog>& x) {
    const double v = std::round(gtk_range_get_value(GTK_RANGE(x->quality_slider)));
    x->model.set_quality(static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)));
    schedule_preview(x);
  });
  connect(d->transparent_check, "toggled", d, [](const std::shared_ptr<ExportDialog>& x) {
    x->model.transparent = gtk_check_button_get_active(GTK_CHECK_BUTTON(x->transparent_check));
    x->model.forget_estimate();
    schedule_preview(x);
  });
  connect(d->selection_check, "toggled", d, [](const std::shared_ptr<ExportDialog>& x) {
    x->model.set_size(size_cached(*x, gtk_check_button_get_active(GTK_CHECK_BUTTON(x->selection_check))));
    fill_scale_choices(*x);
    schedule_preview(x);
  });
  connect(d->export_button, "clicked", d, [](const std::shared_ptr<ExportDialog>& x) { confirm(x); });
  connect(d->cancel_button, "clicked", d, [](const std::shared_ptr<ExportDialog>& x) { cancel(*x); });
  schedule_preview(d);
  if (d->parent) gtk_window_set_transient_for(d->window, d->parent.get());
  // The window owns the dialog's state; handlers hold it weakly.
  g_object_set_data_full(G_OBJECT(d->window), "mql-export-dialog", new std::shared_ptr<ExportDialog>(d),
                         [](gpointer p) { delete static_cast<std::shared_ptr<ExportDialog>*>(p); });
  g_signal_connect(d->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* held = static_cast<std::shared_ptr<ExportDialog>*>(data);
                     (*held)->window = nullptr;
                     if ((*held)->preview_timer != 0) {
                       g_source_remove((*held)->preview_timer);
                       (*held)->preview_timer = 0;
                     }
                   }),
                   g_object_get_data(G_OBJECT(d->window), "mql-export-dialog"));
  gtk_window_present(d->window);
  return d;
}

}  // namespace app::exporting
