#include "commands/text_measure.hpp"

#include "base/write_once.hpp"

namespace commands {
namespace {

base::WriteOnce<TextMeasure>& slot() {
  static base::WriteOnce<TextMeasure> instance;
  return instance;
}

}  // namespace

std::optional<TextMeasure> set_text_measure(TextMeasure measure) {
  return slot().set(std::move(measure));
}

const TextMeasure* text_measure() { return slot().get(); }

}  // namespace commands
