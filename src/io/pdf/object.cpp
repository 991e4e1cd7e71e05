#include "io/pdf/object.hpp"

#include <cmath>
#include <limits>

namespace io::pdf {

PdfObject PdfDictionary::get(std::string_view key) const {
  if (entries_.empty()) return {};
  auto it = entries_.find(key);
  return it == entries_.end() ? PdfObject{} : it->second;
}

bool PdfDictionary::contains(std::string_view key) const {
  return !entries_.empty() && entries_.find(key) != entries_.end();
}

void PdfDictionary::set(Bytes key, PdfObject value) {
  entries_.insert_or_assign(std::move(key), std::move(value));
}

PdfObject PdfObject::boolean(bool value) {
  PdfObject o;
  o.value_ = value;
  return o;
}
PdfObject PdfObject::integer(std::int64_t value) {
  PdfObject o;
  o.value_ = value;
  return o;
}
PdfObject PdfObject::real(double value) {
  PdfObject o;
  o.value_ = value;
  return o;
}
PdfObject PdfObject::string(Bytes bytes) {
  PdfObject o;
  o.value_ = Str{std::make_shared<const Bytes>(std::move(bytes))};
  return o;
}
PdfObject PdfObject::name(Bytes bytes) {
  PdfObject o;
  o.value_ = Name{std::make_shared<const Bytes>(std::move(bytes))};
  return o;
}
PdfObject PdfObject::array(PdfArray items) {
  PdfObject o;
  o.value_ = Arr{std::make_shared<const PdfArray>(std::move(items))};
  return o;
}
PdfObject PdfObject::dictionary(PdfDictionary dict) {
  PdfObject o;
  o.value_ = Dict{std::make_shared<const PdfDictionary>(std::move(dict))};
  return o;
}
PdfObject PdfObject::reference(std::int32_t number, std::int32_t generation) {
  PdfObject o;
  o.value_ = PdfRef{number, generation};
  return o;
}
PdfObject PdfObject::stream(std::shared_ptr<const PdfDictionary> dict,
                            std::shared_ptr<const Bytes> owner, std::string_view data) {
  PdfObject o;
  o.value_ = Stm{std::move(dict), std::move(owner), data};
  return o;
}

bool PdfObject::as_bool() const {
  const bool* b = std::get_if<bool>(&value_);
  return b != nullptr && *b;
}

std::int64_t saturate_i64(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

std::int64_t PdfObject::as_integer_or(std::int64_t fallback) const {
  if (const auto* i = std::get_if<std::int64_t>(&value_)) return *i;
  if (const auto* r = std::get_if<double>(&value_)) return saturate_i64(*r);
  return fallback;
}

double PdfObject::as_number_or(double fallback) const {
  if (const auto* i = std::get_if<std::int64_t>(&value_)) return static_cast<double>(*i);
  if (const auto* r = std::get_if<double>(&value_)) return *r;
  return fallback;
}

std::string_view PdfObject::bytes() const {
  if (const auto* s = std::get_if<Str>(&value_)) return *s->bytes;
  if (const auto* n = std::get_if<Name>(&value_)) return *n->bytes;
  if (const auto* st = std::get_if<Stm>(&value_)) return st->data;
  return {};
}

const PdfDictionary& PdfObject::dictionary() const {
  if (const auto* d = std::get_if<Dict>(&value_)) return *d->dict;
  if (const auto* s = std::get_if<Stm>(&value_)) return *s->dict;
  thread_local const PdfDictionary kEmpty;
  return kEmpty;
}

const PdfArray& PdfObject::array() const {
  if (const auto* a = std::get_if<Arr>(&value_)) return *a->items;
  thread_local const PdfArray kEmpty;
  return kEmpty;
}

PdfRef PdfObject::ref() const {
  if (const auto* r = std::get_if<PdfRef>(&value_)) return *r;
  return {};
}

namespace object {
PdfObject new_stream(PdfDictionary dict, Bytes bytes) {
  auto owner = std::make_shared<const Bytes>(std::move(bytes));
  const std::string_view data = *owner;
  return PdfObject::stream(std::make_shared<const PdfDictionary>(std::move(dict)), std::move(owner),
                           data);
}
}  // namespace object

PdfObject dict_get(const PdfDictionary& dict, std::string_view key) {
  return dict.get(key);
}

}  // namespace io::pdf
