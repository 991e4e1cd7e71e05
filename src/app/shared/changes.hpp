#pragma once

// The sequences of change kinds operations queue, in the order listeners
// see them. Every writer of the session's change list queues one of these.

#include <array>
#include <cstdint>
#include <span>

#include "app/session/session.hpp"

namespace app::shared::changes {

using session::ChangeKind;

inline constexpr std::array<ChangeKind, 3> kDocument{7, 2, 11};        // any document change
inline constexpr std::array<ChangeKind, 2> kTimelineState{11, 2};      // key selection, playback
inline constexpr std::array<ChangeKind, 1> kTimeline{11};              // tick, motion-only keys
inline constexpr std::array<ChangeKind, 3> kPageSwitch{7, 1, 2};       // page, selection restored
inline constexpr std::array<ChangeKind, 3> kSelection{1, 2, 11};       // select_nodes
inline constexpr std::array<ChangeKind, 3> kMode{0, 1, 11};            // working mode
inline constexpr std::array<ChangeKind, 4> kReplaced{4, 7, 1, 2};      // a new document in place
inline constexpr std::array<ChangeKind, 1> kFile{4};                   // save, lock, path
inline constexpr std::array<ChangeKind, 1> kNotes{5};
inline constexpr std::array<ChangeKind, 1> kTool{6};
inline constexpr std::array<ChangeKind, 1> kProperties{2};             // tool settings
inline constexpr std::array<ChangeKind, 1> kRows{7};                   // active layer, marks
inline constexpr std::array<ChangeKind, 3> kProposal{7, 2, 8};
inline constexpr std::array<ChangeKind, 4> kProposalEnded{7, 2, 8, 1};  // denied, superseded
inline constexpr std::array<ChangeKind, 2> kProposalSelection{8, 1};    // after kDocument: accepted
inline constexpr std::array<ChangeKind, 2> kSelectionTray{1, 9};
inline constexpr std::array<ChangeKind, 2> kTrayStatus{9, 3};
inline constexpr std::array<ChangeKind, 1> kTray{9};
inline constexpr std::array<ChangeKind, 1> kStatus{3};
inline constexpr std::array<ChangeKind, 1> kPresence{10};
inline constexpr std::array<ChangeKind, 4> kAgentCancelled{10, 3, 9, 7};
inline constexpr std::array<ChangeKind, 3> kSiteCopyDiscarded{8, 9, 3};
inline constexpr std::array<ChangeKind, 3> kCoopSwitched{3, 10, 9};
inline constexpr std::array<ChangeKind, 1> kViewOptions{12};           // this window only
inline constexpr std::array<ChangeKind, 1> kPalette{13};
inline constexpr std::array<ChangeKind, 1> kPageList{14};

inline void queue(session::Session& s, std::span<const ChangeKind> sequence) {
  for (ChangeKind k : sequence) s.queue_change(k);
}

}  // namespace app::shared::changes
