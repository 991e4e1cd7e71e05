#include "app/text_steps/text_steps.hpp"

#include <array>
#include <string>
#include <utility>

#include "model/rich_text.hpp"

namespace app::text_steps {
namespace {

struct StepRow {
  std::string_view id;
  TypeStep step;
};

constexpr std::array<StepRow, 11> kSteps{{
    {"text.font_bigger", {kFontSize, 2.0}},
    {"text.font_smaller", {kFontSize, -2.0}},
    {"text.leading_increase", {kLeading, 2.0}},
    {"text.leading_decrease", {kLeading, -2.0}},
    {"text.baseline_raise", {kBaselineShift, 2.0}},
    {"text.baseline_lower", {kBaselineShift, -2.0}},
    {"text.tracking_loosen", {kTracking, 20.0}},
    {"text.tracking_tighten", {kTracking, -20.0}},
    {"text.tracking_loosen5", {kTracking, 100.0}},
    {"text.tracking_tighten5", {kTracking, -100.0}},
    {"text.tracking_reset", {kResetTracking, 0.0}},
}};

}  // namespace

TypeStep parse_step(std::string_view command_id) {
  for (const StepRow& row : kSteps) {
    if (row.id == command_id) return row.step;
  }
  return {};
}

std::string_view step_label(StepKind kind) {
  switch (kind) {
    case kLeading:
      return "Leading";
    case kBaselineShift:
      return "Baseline Shift";
    case kFontSize:
      return "Font Size";
    default:
      return "Tracking";
  }
}

commands::cmds::text::FormatChange step_change(TypeStep step) {
  using commands::cmds::text::TextStep;
  if (step.kind == kResetTracking) {
    return [](model::rich::TextRun& run) { run.tracking = 0.0; };
  }
  if (step.kind > kFontSize) return [](model::rich::TextRun&) {};
  return commands::cmds::text::step_change(static_cast<TextStep>(step.kind), step.amount);
}

std::optional<commands::cmds::text::FormatChange> text_setter(std::string_view label,
                                                              SetterValue value) {
  if (label == "Leading") {
    return [](model::rich::TextRun& run) { run.rich_mut().para.leading.reset(); };
  }
  if (label == "Underline") {
    const bool* on = std::get_if<bool>(&value);
    if (on == nullptr) return std::nullopt;
    return [flag = *on](model::rich::TextRun& run) { run.rich_mut().base.underline = flag; };
  }
  if (label == "Case") {
    const std::uint8_t* byte = std::get_if<std::uint8_t>(&value);
    if (byte == nullptr || *byte > static_cast<std::uint8_t>(model::rich::TextCase::Title)) {
      return std::nullopt;
    }
    return [c = static_cast<model::rich::TextCase>(*byte)](model::rich::TextRun& run) {
      run.rich_mut().base.text_case = c;
    };
  }
  const std::string_view* text = std::get_if<std::string_view>(&value);
  if (text == nullptr) return std::nullopt;
  const model::SharedText shared(*text);
  if (label == "Font Style") return [shared](model::rich::TextRun& run) { run.style = shared; };
  if (label == "Font") return [shared](model::rich::TextRun& run) { run.family = shared; };
  return std::nullopt;
}

}  // namespace app::text_steps
