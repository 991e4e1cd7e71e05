#include "io/import/doc.hpp"

#include "io/mqli/util.hpp"

namespace io::import::doc {

mqli::MqliObject new_object(mqli::MqliObjectKind kind) {
  mqli::MqliObject o;
  o.id = mqli::util::new_uuid();
  o.kind = kind;
  return o;
}

}  // namespace io::import::doc
