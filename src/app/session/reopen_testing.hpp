#pragma once

// For tests of files that open as documents: the file opened in a new
// session and saved as .mqli, as a person who opens and saves it gets it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/session/session.hpp"
#include "io/mqli/decode.hpp"

namespace app::session {

struct Reopened {
  std::vector<std::string> pages;  // the session's page names, in order
  io::mqli::MqliDocument saved;    // the saved file, read back
};

// None, with the failure added, when the file does not open, the save fails
// or the saved file does not read back.
inline std::optional<Reopened> open_and_save(const std::filesystem::path& file,
                                             const std::filesystem::path& saved) {
  AutosaveConfig config;
  config.enabled = false;
  auto s = Session::new_document(config);
  if (const auto opened = s->open_path(file); !opened) {
    ADD_FAILURE() << opened.error();
    return std::nullopt;
  }
  Reopened out;
  for (const auto& page : s->committed().pages) out.pages.emplace_back(page.name.view());
  if (const SaveOutcome done = s->save(saved, SaveMode::Refuse); done.kind != SaveOutcome::Kind::Saved) {
    ADD_FAILURE() << done.error;
    return std::nullopt;
  }
  std::ifstream in(saved, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  auto decoded = io::mqli::decode_document(text);
  if (!decoded) {
    ADD_FAILURE() << io::mqli::message(decoded.error());
    return std::nullopt;
  }
  out.saved = std::move(decoded->document);
  return out;
}

}  // namespace app::session
