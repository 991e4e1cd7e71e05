#pragma once

// Component definitions and instance links in the file: placements in page
// coordinates, override keys as name paths inside the master.

#include <optional>

#include "app/mqli_map/save.hpp"
#include "io/mqli/model.hpp"
#include "model/node.hpp"

namespace app::mqli_map::component {

[[nodiscard]] io::mqli::MqliComponent component_to_file(const model::ComponentPart& part,
                                                        const geom::Affine& world);

// None when the master is gone or no longer a component.
[[nodiscard]] std::optional<io::mqli::MqliInstance> instance_to_file(
    const model::Document& doc, const save::SaveContext& context,
    const model::NodeKind::Instance& instance, const geom::Affine& world);

[[nodiscard]] io::mqli::MqliOverride override_to_file(const model::Override& override_record,
                                                      const save::SaveContext& context);

}  // namespace app::mqli_map::component
