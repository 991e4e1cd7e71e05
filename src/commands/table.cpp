// The command table: every named command of the window, in table order.

#include <array>
#include <string_view>
#include <vector>

#include "commands/cmds/arrange.hpp"
#include "commands/cmds/align.hpp"
#include "commands/cmds/boards.hpp"
#include "commands/cmds/guides.hpp"
#include "commands/cmds/cmds.hpp"
#include "commands/cmds/components.hpp"
#include "commands/cmds/draw.hpp"
#include "commands/cmds/frames.hpp"
#include "commands/cmds/motion_commands.hpp"
#include "commands/cmds/select.hpp"
#include "commands/cmds/structure.hpp"
#include "commands/cmds/style.hpp"
#include "commands/cmds/text.hpp"
#include "commands/cmds/token.hpp"
#include "commands/cmds/transform.hpp"
#include "commands/registry.hpp"

namespace commands::registry {
namespace {

constexpr std::string_view kMenus = "Menus";
constexpr std::string_view kCanvas = "Canvas & Layers";
constexpr std::string_view kType = "Type";
constexpr std::string_view kPages = "Pages";
constexpr std::string_view kModes = "Modes";

// clang-format off
constexpr std::string_view kFileNewKeys[] = {"Ctrl+N"};
constexpr std::string_view kFileOpenKeys[] = {"Ctrl+O"};
constexpr std::string_view kHelpReportPhrases[] = {"report an issue", "report an idea", "report a problem", "send feedback"};
constexpr std::string_view kFileCloseKeys[] = {"Ctrl+W"};
constexpr std::string_view kFileSaveKeys[] = {"Ctrl+S"};
constexpr std::string_view kFileSaveAsKeys[] = {"Ctrl+Shift+S"};
constexpr std::string_view kFileLockDocumentKeys[] = {"Ctrl+Alt+Shift+L"};
constexpr std::string_view kFilePlaceKeys[] = {"Ctrl+Shift+P"};
constexpr std::string_view kFileShareKeys[] = {"Ctrl+Alt+Shift+S"};
constexpr std::string_view kFileExportPngKeys[] = {"Ctrl+Alt+E"};
constexpr std::string_view kFileExportScreensKeys[] = {"Ctrl+Shift+E"};
constexpr std::string_view kHelpShortcutsKeys[] = {"Ctrl+Shift+/"};
constexpr std::string_view kHelpCommandPaletteKeys[] = {"Ctrl+K"};
constexpr std::string_view kHelpCommandPaletteAltKeys[] = {"Ctrl+/"};
constexpr std::string_view kFileQuitKeys[] = {"Ctrl+Q"};
constexpr std::string_view kEditUndoKeys[] = {"Ctrl+Z"};
constexpr std::string_view kEditRedoKeys[] = {"Ctrl+Shift+Z"};
constexpr std::string_view kEditCutKeys[] = {"Ctrl+X"};
constexpr std::string_view kEditCopyKeys[] = {"Ctrl+C"};
constexpr std::string_view kEditPasteKeys[] = {"Ctrl+V"};
constexpr std::string_view kEditPasteInPlaceKeys[] = {"Ctrl+Shift+V"};
constexpr std::string_view kEditPasteInFrontKeys[] = {"Ctrl+F"};
constexpr std::string_view kEditPasteInBackKeys[] = {"Ctrl+B"};
constexpr std::string_view kEditCopyPropertiesKeys[] = {"Ctrl+Alt+C"};
constexpr std::string_view kEditPastePropertiesKeys[] = {"Ctrl+Alt+V"};
constexpr std::string_view kEditDuplicatePhrases[] = {"duplicate", "duplicate <c:number>"};
constexpr std::string_view kEditDuplicateKeys[] = {"Ctrl+Alt+D"};
constexpr std::string_view kEditDeletePhrases[] = {"(delete/remove)", "(delete/remove) <node:node>"};
constexpr std::string_view kEditDeleteKeys[] = {"Backspace"};
constexpr std::string_view kEditSelectAllPhrases[] = {"select all"};
constexpr std::string_view kEditSelectAllKeys[] = {"Ctrl+A"};
constexpr std::string_view kEditTransformAgainKeys[] = {"Ctrl+D"};
constexpr std::string_view kSelectionSelectPhrases[] = {"select <n:node>", "select <d:desc>"};
constexpr std::string_view kSelectionNonePhrases[] = {"(deselect/select none/clear selection)"};
constexpr std::string_view kSelectionNoneKeys[] = {"Ctrl+Shift+A"};
constexpr std::string_view kSelectionReselectKeys[] = {"Ctrl+6"};
constexpr std::string_view kSelectionNextAboveKeys[] = {"Ctrl+Alt+]"};
constexpr std::string_view kSelectionNextBelowKeys[] = {"Ctrl+Alt+["};
constexpr std::string_view kObjectGroupPhrases[] = {"group", "group as <name:name>"};
constexpr std::string_view kObjectGroupKeys[] = {"Ctrl+G"};
constexpr std::string_view kObjectUngroupPhrases[] = {"ungroup"};
constexpr std::string_view kObjectUngroupKeys[] = {"Ctrl+Shift+G"};
constexpr std::string_view kObjectFrameSelectionPhrases[] = {"frame selection"};
constexpr std::string_view kObjectFrameSelectionKeys[] = {"Ctrl+Alt+G"};
constexpr std::string_view kObjectAddAutoLayoutPhrases[] = {"add auto layout", "auto layout"};
constexpr std::string_view kObjectAddAutoLayoutKeys[] = {"Shift+A"};
constexpr std::string_view kObjectRemoveAutoLayoutPhrases[] = {"remove auto layout"};
constexpr std::string_view kObjectRemoveAutoLayoutKeys[] = {"Alt+Shift+A"};
constexpr std::string_view kComponentMakePhrases[] = {"new component", "new component <name:name>"};
constexpr std::string_view kComponentMakeKeys[] = {"Ctrl+Alt+K"};
constexpr std::string_view kComponentAddVariantPhrases[] = {"new variant <property:name> <value:name>"};
constexpr std::string_view kComponentInstancePhrases[] = {"place instance", "place instance of <node:node>"};
constexpr std::string_view kComponentDetachPhrases[] = {"detach instance"};
constexpr std::string_view kComponentDetachKeys[] = {"Ctrl+Alt+B"};
constexpr std::string_view kComponentSwapVariantPhrases[] = {"swap variant <property:name> to <value:name>"};
constexpr std::string_view kComponentResetOverridesPhrases[] = {"reset overrides"};
constexpr std::string_view kComponentSelectMainPhrases[] = {"select main component"};
constexpr std::string_view kObjectRenamePhrases[] = {"rename <name:name>", "rename <node:node> to <name:name>"};
constexpr std::string_view kObjectRenameKeys[] = {"F2"};
constexpr std::string_view kObjectLockPhrases[] = {"lock", "lock <node:node>"};
constexpr std::string_view kObjectLockKeys[] = {"Ctrl+2"};
constexpr std::string_view kObjectLockAltKeys[] = {"Ctrl+Shift+L"};
constexpr std::string_view kObjectUnlockPhrases[] = {"unlock", "unlock <node:node>"};
constexpr std::string_view kObjectUnlockAllPhrases[] = {"unlock all"};
constexpr std::string_view kObjectUnlockAllKeys[] = {"Ctrl+Alt+2"};
constexpr std::string_view kObjectHidePhrases[] = {"hide", "hide <node:node>"};
constexpr std::string_view kObjectHideKeys[] = {"Ctrl+3"};
constexpr std::string_view kObjectHideAltKeys[] = {"Ctrl+Shift+H"};
constexpr std::string_view kObjectShowPhrases[] = {"show", "show <node:node>"};
constexpr std::string_view kObjectHideOthersPhrases[] = {"hide others"};
constexpr std::string_view kObjectShowOthersPhrases[] = {"show others"};
constexpr std::string_view kObjectShowAllPhrases[] = {"show all"};
constexpr std::string_view kObjectShowAllKeys[] = {"Ctrl+Alt+3"};
constexpr std::string_view kObjectMovePhrases[] = {"move <d:dir> <l:length>", "move by <x:length> <y:length>", "move to <tx:length> <ty:length>"};
constexpr std::string_view kObjectMoveDialogKeys[] = {"Ctrl+Shift+M"};
constexpr std::string_view kObjectRotatePhrases[] = {"rotate <a:angle>"};
constexpr std::string_view kObjectScalePhrases[] = {"scale <p:percent>"};
constexpr std::string_view kObjectFlipPhrases[] = {"flip <axis:enum(horizontal,vertical)>"};
constexpr std::string_view kObjectFlipHorizontalKeys[] = {"Shift+H"};
constexpr std::string_view kObjectFlipVerticalKeys[] = {"Shift+V"};
constexpr std::string_view kObjectResizePhrases[] = {"resize <w:length> <h:length>", "resize <s:length>"};
constexpr std::string_view kObjectWidthPhrases[] = {"width <w:length>"};
constexpr std::string_view kObjectHeightPhrases[] = {"height <h:length>"};
constexpr std::string_view kObjectNudgeLeftKeys[] = {"Left"};
constexpr std::string_view kObjectNudgeRightKeys[] = {"Right"};
constexpr std::string_view kObjectNudgeUpKeys[] = {"Up"};
constexpr std::string_view kObjectNudgeDownKeys[] = {"Down"};
constexpr std::string_view kObjectNudgeLeft10Keys[] = {"Shift+Left"};
constexpr std::string_view kObjectNudgeRight10Keys[] = {"Shift+Right"};
constexpr std::string_view kObjectNudgeUp10Keys[] = {"Shift+Up"};
constexpr std::string_view kObjectNudgeDown10Keys[] = {"Shift+Down"};
constexpr std::string_view kStyleFillPhrases[] = {"fill <c:colour>"};
constexpr std::string_view kStyleFillNonePhrases[] = {"(no fill/fill none/remove fill)"};
constexpr std::string_view kStyleStrokePhrases[] = {"stroke <c:colour>", "stroke <c:colour> <w:length>"};
constexpr std::string_view kStyleStrokeNonePhrases[] = {"(no stroke/stroke none/remove stroke)"};
constexpr std::string_view kStyleStrokeWidthPhrases[] = {"stroke width <w:length>"};
constexpr std::string_view kObjectOpacityPhrases[] = {"opacity <p:percent>"};
constexpr std::string_view kShapeRadiusPhrases[] = {"radius <l:length>"};
constexpr std::string_view kLayoutPaddingPhrases[] = {"padding <a:length> [<b:length> [<c:length> [<d:length>]]]"};
constexpr std::string_view kTokenApplyPhrases[] = {"use <t:token>"};
constexpr std::string_view kTokenDetachPhrases[] = {"(detach token/unlink token)"};
constexpr std::string_view kTokenNewPhrases[] = {"new token <n:name> <v:colour>"};
constexpr std::string_view kTokenRenamePhrases[] = {"rename token <t:token> to <n:name>"};
constexpr std::string_view kModeShowPhrases[] = {"mode <m:name>"};
constexpr std::string_view kViewTokensPhrases[] = {"tokens"};
constexpr std::string_view kPathJoinKeys[] = {"Ctrl+J"};
constexpr std::string_view kPathAverageKeys[] = {"Ctrl+Alt+J"};
constexpr std::string_view kCompoundMakeKeys[] = {"Ctrl+8"};
constexpr std::string_view kCompoundReleaseKeys[] = {"Ctrl+Alt+Shift+8"};
constexpr std::string_view kClipReleaseKeys[] = {"Ctrl+Alt+7"};
constexpr std::string_view kClipMakeKeys[] = {"Ctrl+7"};
constexpr std::string_view kClipMakeAltKeys[] = {"Ctrl+Alt+M"};
constexpr std::string_view kFrameSizePhrases[] = {"frame size <w:length> <h:length>"};
constexpr std::string_view kFrameFitToArtworkPhrases[] = {"fit frame to artwork", "fit frame"};
constexpr std::string_view kFrameOrientationPhrases[] = {"switch frame orientation", "flip frame"};
constexpr std::string_view kFrameExportPhrases[] = {"export frame"};
constexpr std::string_view kFrameNextPhrases[] = {"next frame"};
constexpr std::string_view kFrameNextKeys[] = {"Shift+PageDown"};
constexpr std::string_view kFramePreviousPhrases[] = {"previous frame"};
constexpr std::string_view kFramePreviousKeys[] = {"Shift+PageUp"};
constexpr std::string_view kPageListPhrases[] = {"pages", "page list", "show pages", "list pages"};
constexpr std::string_view kPageNextKeys[] = {"Ctrl+PageDown", "Alt+PageDown"};
constexpr std::string_view kPagePreviousKeys[] = {"Ctrl+PageUp", "Alt+PageUp"};
constexpr std::string_view kArrangeFrontPhrases[] = {"(bring to front/front)"};
constexpr std::string_view kArrangeFrontKeys[] = {"Ctrl+Shift+]"};
constexpr std::string_view kArrangeForwardPhrases[] = {"(bring forward/forward)"};
constexpr std::string_view kArrangeForwardKeys[] = {"Ctrl+]"};
constexpr std::string_view kArrangeBackwardPhrases[] = {"(send backward/backward)"};
constexpr std::string_view kArrangeBackwardKeys[] = {"Ctrl+["};
constexpr std::string_view kArrangeBackPhrases[] = {"(send to back/back)"};
constexpr std::string_view kArrangeBackKeys[] = {"Ctrl+Shift+["};
constexpr std::string_view kArrangeAlignLeftPhrases[] = {"align objects left"};
constexpr std::string_view kArrangeAlignHcentrePhrases[] = {"align objects (centre/center)"};
constexpr std::string_view kArrangeAlignRightPhrases[] = {"align objects right"};
constexpr std::string_view kArrangeAlignTopPhrases[] = {"align objects top"};
constexpr std::string_view kArrangeAlignVcentrePhrases[] = {"align objects middle"};
constexpr std::string_view kArrangeAlignBottomPhrases[] = {"align objects bottom"};
constexpr std::string_view kArrangeDistributeHPhrases[] = {"distribute horizontally"};
constexpr std::string_view kArrangeDistributeVPhrases[] = {"distribute vertically"};
constexpr std::string_view kTextAlignLeftPhrases[] = {"align left"};
constexpr std::string_view kTextAlignCenterPhrases[] = {"align (centre/center)"};
constexpr std::string_view kTextAlignRightPhrases[] = {"align right"};
constexpr std::string_view kTextCreateOutlinesKeys[] = {"Ctrl+Shift+O"};
constexpr std::string_view kTextFontBiggerKeys[] = {"Ctrl+Shift+."};
constexpr std::string_view kTextFontSmallerKeys[] = {"Ctrl+Shift+,"};
constexpr std::string_view kTextTrackingTightenKeys[] = {"Alt+Left"};
constexpr std::string_view kTextTrackingLoosenKeys[] = {"Alt+Right"};
constexpr std::string_view kTextTrackingTighten5Keys[] = {"Ctrl+Alt+Left"};
constexpr std::string_view kTextTrackingLoosen5Keys[] = {"Ctrl+Alt+Right"};
constexpr std::string_view kTextTrackingResetKeys[] = {"Ctrl+Alt+Q"};
constexpr std::string_view kTextLeadingDecreaseKeys[] = {"Alt+Up"};
constexpr std::string_view kTextLeadingIncreaseKeys[] = {"Alt+Down"};
constexpr std::string_view kTextBaselineRaiseKeys[] = {"Alt+Shift+Up"};
constexpr std::string_view kTextBaselineLowerKeys[] = {"Alt+Shift+Down"};
constexpr std::string_view kViewZoomInKeys[] = {"Ctrl+="};
constexpr std::string_view kViewZoomOutKeys[] = {"Ctrl+-"};
constexpr std::string_view kViewFitFrameKeys[] = {"Ctrl+0"};
constexpr std::string_view kViewFitFrameAltKeys[] = {"Shift+1"};
constexpr std::string_view kViewZoomSelectionKeys[] = {"Ctrl+Alt+0"};
constexpr std::string_view kViewZoomSelectionAltKeys[] = {"Shift+2"};
constexpr std::string_view kViewActualSizeKeys[] = {"Ctrl+1"};
constexpr std::string_view kViewActualSizeAltKeys[] = {"Shift+0"};
constexpr std::string_view kViewLayersKeys[] = {"F7"};
constexpr std::string_view kViewLayersAltKeys[] = {"Alt+1"};
constexpr std::string_view kViewPropertiesKeys[] = {"Alt+8"};
constexpr std::string_view kViewOutlineKeys[] = {"Ctrl+Y"};
constexpr std::string_view kViewGridKeys[] = {"Ctrl+'"};
constexpr std::string_view kViewSnapGridPhrases[] = {"snap to grid"};
constexpr std::string_view kViewSnapGridKeys[] = {"Ctrl+Shift+'"};
constexpr std::string_view kViewSnapPixelPhrases[] = {"snap to pixel"};
constexpr std::string_view kViewPixelGridPhrases[] = {"pixel grid"};
constexpr std::string_view kViewRulersPhrases[] = {"rulers"};
constexpr std::string_view kViewRulersKeys[] = {"Ctrl+R"};
constexpr std::string_view kViewRulerModePhrases[] = {"rulers frame", "rulers canvas", "ruler origin"};
constexpr std::string_view kGuidesHidePhrases[] = {"toggle guides"};
constexpr std::string_view kGuidesHideKeys[] = {"Ctrl+;"};
constexpr std::string_view kGuidesLockPhrases[] = {"guides lock"};
constexpr std::string_view kGuidesLockKeys[] = {"Ctrl+Alt+;"};
constexpr std::string_view kGuidesMakePhrases[] = {"guides from selection"};
constexpr std::string_view kGuidesMakeKeys[] = {"Ctrl+5"};
constexpr std::string_view kGuidesReleasePhrases[] = {"release guides"};
constexpr std::string_view kGuidesReleaseKeys[] = {"Ctrl+Alt+5"};
constexpr std::string_view kGuidesClearPhrases[] = {"clear guides"};
constexpr std::string_view kViewMotionPathsPhrases[] = {"show paths", "motion paths"};
constexpr std::string_view kViewOnionSkinPhrases[] = {"onion skin", "onion"};
constexpr std::string_view kViewHandTemporaryKeys[] = {"Space"};
constexpr std::string_view kToolSelectKeys[] = {"V"};
constexpr std::string_view kToolDirectSelectKeys[] = {"A"};
constexpr std::string_view kToolPenKeys[] = {"P"};
constexpr std::string_view kToolPencilKeys[] = {"N", "Shift+P"};
constexpr std::string_view kToolTextKeys[] = {"T"};
constexpr std::string_view kToolLineKeys[] = {"\\"};
constexpr std::string_view kToolRectangleKeys[] = {"M"};
constexpr std::string_view kToolEllipseKeys[] = {"L", "O"};
constexpr std::string_view kToolRotateKeys[] = {"R"};
constexpr std::string_view kToolScaleKeys[] = {"S", "K"};
constexpr std::string_view kToolEyedropperKeys[] = {"I"};
constexpr std::string_view kToolHandKeys[] = {"H"};
constexpr std::string_view kToolZoomKeys[] = {"Z"};
constexpr std::string_view kToolShapeBuilderKeys[] = {"Shift+M"};
constexpr std::string_view kToolGradientKeys[] = {"G"};
constexpr std::string_view kToolScissorsKeys[] = {"C"};
constexpr std::string_view kToolTypeOnPathKeys[] = {"Shift+T"};
constexpr std::string_view kToolWidthKeys[] = {"Shift+W"};
constexpr std::string_view kToolFrameKeys[] = {"F"};
constexpr std::string_view kCanvasSwapFillStrokeKeys[] = {"X"};
constexpr std::string_view kCanvasDefaultFillStrokeKeys[] = {"D"};
constexpr std::string_view kCanvasApplyKeys[] = {"Enter"};
constexpr std::string_view kCanvasCancelKeys[] = {"Esc"};
constexpr std::string_view kSelectParentKeys[] = {"Shift+Enter"};
constexpr std::string_view kSelectNextSiblingKeys[] = {"Tab"};
constexpr std::string_view kSelectPreviousSiblingKeys[] = {"Shift+Tab"};
constexpr std::string_view kLayerNewPhrases[] = {"layer new", "new layer"};
constexpr std::string_view kLayerNewKeys[] = {"Ctrl+Shift+N"};
constexpr std::string_view kLayerDuplicatePhrases[] = {"layer duplicate", "duplicate layer"};
constexpr std::string_view kLayerMergeDownPhrases[] = {"merge down", "layer merge down"};
constexpr std::string_view kLayerMergeDownKeys[] = {"Ctrl+E"};
constexpr std::string_view kLayerLockPhrases[] = {"layer lock", "lock layer"};
constexpr std::string_view kLayerHidePhrases[] = {"layer hide", "hide layer"};
constexpr std::string_view kLayerClearPhrases[] = {"layer clear", "clear layer"};
constexpr std::string_view kLayerBlendPhrases[] = {"blend <n:name>", "layer blend <n:name>"};
constexpr std::string_view kLayerOpacityPhrases[] = {"layer opacity <p:percent>"};
constexpr std::string_view kLayerSelectPhrases[] = {"draw on <n:name>"};
constexpr std::string_view kBrushBrushPhrases[] = {"brush"};
constexpr std::string_view kBrushBrushKeys[] = {"B"};
constexpr std::string_view kBrushPencilPhrases[] = {"pencil"};
constexpr std::string_view kBrushPencilKeys[] = {"N"};
constexpr std::string_view kBrushEraserPhrases[] = {"eraser", "erase"};
constexpr std::string_view kBrushEraserKeys[] = {"E"};
constexpr std::string_view kBrushEyedropperPhrases[] = {"eyedropper", "pick colour", "pick color"};
constexpr std::string_view kBrushEyedropperKeys[] = {"I"};
constexpr std::string_view kBrushShapePhrases[] = {"shape <m:enum(line,rectangle,rect,square,ellipse,circle,oval)>"};
constexpr std::string_view kBrushBiggerKeys[] = {"]"};
constexpr std::string_view kBrushSmallerKeys[] = {"["};
constexpr std::string_view kBrushSizePhrases[] = {"brush <l:length>", "brush size <l:length>", "size <l:length>"};
constexpr std::string_view kBrushSmoothingPhrases[] = {"smoothing <n:number>", "smooth <n:number>"};
constexpr std::string_view kBrushColourPhrases[] = {"colour <c:colour>", "color <c:colour>", "ink <c:colour>"};
constexpr std::string_view kMotionAddKeyframePhrases[] = {"keyframe [at <t:duration>]"};
constexpr std::string_view kMotionAddKeyframeKeys[] = {"K"};
constexpr std::string_view kMotionDeleteKeyframePhrases[] = {"delete key", "delete keyframe"};
constexpr std::string_view kMotionMoveKeyframePhrases[] = {"key to <t:duration>", "move key to <t:duration>"};
constexpr std::string_view kMotionPlayPauseKeys[] = {"Space"};
constexpr std::string_view kMotionLoopPhrases[] = {"loop"};
constexpr std::string_view kMotionAutoKeyPhrases[] = {"auto-key", "autokey"};
constexpr std::string_view kMotionLengthPhrases[] = {"length <t:duration>", "animation length <t:duration>"};
constexpr std::string_view kMotionPathMakePhrases[] = {"motion path", "path from keys"};
constexpr std::string_view kMotionPathFollowPhrases[] = {"follow path", "follow the path"};
constexpr std::string_view kMotionPathRemovePhrases[] = {"remove motion path", "delete motion path"};
constexpr std::string_view kMotionPathPointPhrases[] = {"path point <i:number> <x:number> <y:number>"};
constexpr std::string_view kMotionEasePhrases[] = {"ease <e:easing>"};
constexpr std::string_view kMotionSpeedPhrases[] = {"speed <n:number>"};
constexpr std::string_view kMotionPlayPhrases[] = {"play"};
constexpr std::string_view kMotionPausePhrases[] = {"pause", "stop"};
constexpr std::string_view kMotionScrubPhrases[] = {"scrub <t:duration>", "scrub to <t:duration>", "playhead <t:duration>"};
constexpr std::string_view kPageEditPhrases[] = {"edit page"};
constexpr std::string_view kPageEditKeys[] = {"E"};
constexpr std::string_view kPageDeployPhrases[] = {"deploy"};
constexpr std::string_view kOptimizeFixAltPhrases[] = {"fix alt text"};
constexpr std::string_view kOptimizeFixMetaPhrases[] = {"fix meta description"};
constexpr std::string_view kOptimizeWriteAnswerPhrases[] = {"(write a short answer/write short answer)"};
constexpr std::string_view kOptimizeFixLinkPhrases[] = {"fix link text"};
constexpr std::string_view kOptimizeFixAllPhrases[] = {"fix all"};
constexpr std::string_view kAppModePhrases[] = {"switch to <m:enum(draw,design,motion,optimize)>", "go to <m:enum(draw,design,motion,optimize)>", "<m:enum(draw,design,motion,optimize)> mode"};
constexpr std::string_view kModeNextKeys[] = {"Ctrl+Tab"};
constexpr std::string_view kModePreviousKeys[] = {"Ctrl+Shift+Tab"};

// Before the path commands complete it: their entries carry no phrases and
// no handler yet, and the boolean path entries follow later.
constexpr Command kEntries[] = {
    {.id = "project.all", .label = "All projects…", .group = kMenus, .menu = 0, .modes = 31, .kind = CommandKind::App},
    {.id = "file.new", .label = "New…", .shortcuts = kFileNewKeys, .group = kMenus, .menu = 0, .section = 1, .modes = 31, .kind = CommandKind::App},
    {.id = "file.open", .label = "Open…", .shortcuts = kFileOpenKeys, .group = kMenus, .menu = 0, .section = 1, .modes = 31, .kind = CommandKind::App},
    {.id = "file.open_recent", .label = "Open Recent", .group = kMenus, .menu = 0, .section = 1, .modes = 31, .kind = CommandKind::App},
    {.id = "file.connect_cloud", .label = "Connect Cloud Storage…", .group = kMenus, .menu = 0, .section = 1, .modes = 31, .kind = CommandKind::App},
    {.id = "help.report", .label = "Report an issue or idea…", .phrases = kHelpReportPhrases, .group = kMenus, .menu = 0, .section = 1, .modes = 31, .kind = CommandKind::App},
    {.id = "file.close", .label = "Close", .shortcuts = kFileCloseKeys, .group = kMenus, .menu = 0, .section = 2, .modes = 31, .kind = CommandKind::App},
    {.id = "file.save", .label = "Save", .shortcuts = kFileSaveKeys, .group = kMenus, .menu = 0, .section = 2, .modes = 31, .kind = CommandKind::App},
    {.id = "file.save_as", .label = "Save As…", .shortcuts = kFileSaveAsKeys, .group = kMenus, .menu = 0, .section = 2, .modes = 31, .kind = CommandKind::App},
    {.id = "file.duplicate_document", .label = "Duplicate Document", .group = kMenus, .menu = 0, .section = 2, .modes = 31, .kind = CommandKind::App},
    {.id = "file.version_history", .label = "Version History", .group = kMenus, .menu = 0, .section = 2, .modes = 31, .kind = CommandKind::App},
    {.id = "file.lock_document", .label = "Lock Document", .shortcuts = kFileLockDocumentKeys, .group = kMenus, .menu = 0, .section = 2, .modes = 31, .kind = CommandKind::Edit, .edits_document = true, .checkable = true},
    {.id = "file.place", .label = "Place…", .shortcuts = kFilePlaceKeys, .group = kMenus, .menu = 0, .section = 3, .modes = 31, .kind = CommandKind::App},
    {.id = "file.import_figma", .label = "Import from Figma Link…", .group = kMenus, .menu = 0, .section = 3, .modes = 31, .kind = CommandKind::App},
    {.id = "file.hand_to_agent", .label = "Hand to Agent…", .group = kMenus, .menu = 0, .section = 3, .modes = 31, .kind = CommandKind::App},
    {.id = "file.share", .label = "Share", .shortcuts = kFileShareKeys, .group = kMenus, .menu = 0, .section = 3, .modes = 31, .kind = CommandKind::App},
    {.id = "file.share_options", .label = "Share Options…", .group = kMenus, .menu = 0, .section = 3, .modes = 31, .kind = CommandKind::App},
    {.id = "file.send_to_device", .label = "Send to a Device…", .group = kMenus, .menu = 0, .section = 3, .modes = 31, .kind = CommandKind::App},
    {.id = "file.shared_links", .label = "Shared Links…", .group = kMenus, .menu = 0, .section = 3, .modes = 31, .kind = CommandKind::App},
    {.id = "file.export_png", .label = "Export PNG…", .shortcuts = kFileExportPngKeys, .group = kMenus, .menu = 0, .section = 4, .modes = 31, .kind = CommandKind::App},
    {.id = "file.export_jpeg", .label = "Export JPEG…", .group = kMenus, .menu = 0, .section = 4, .modes = 31, .kind = CommandKind::App},
    {.id = "file.export_svg", .label = "Export SVG…", .group = kMenus, .menu = 0, .section = 4, .modes = 31, .kind = CommandKind::App},
    {.id = "file.export_pdf", .label = "Export PDF…", .group = kMenus, .menu = 0, .section = 4, .modes = 31, .kind = CommandKind::App},
    {.id = "file.export_screens", .label = "Export for Screens…", .shortcuts = kFileExportScreensKeys, .group = kMenus, .menu = 0, .section = 4, .modes = 31, .kind = CommandKind::App},
    {.id = "file.deploy", .label = "Deploy…", .group = kMenus, .menu = 0, .section = 5, .modes = 2, .kind = CommandKind::App},
    {.id = "edit.preferences", .label = "Settings…", .group = kMenus, .menu = 0, .section = 6, .modes = 31, .kind = CommandKind::App},
    {.id = "edit.export_settings", .label = "Export Settings…", .group = kMenus, .menu = 0, .section = 6, .modes = 31, .kind = CommandKind::App},
    {.id = "edit.import_settings", .label = "Import Settings…", .group = kMenus, .menu = 0, .section = 6, .modes = 31, .kind = CommandKind::App},
    {.id = "help.shortcuts", .label = "Keyboard Shortcuts…", .shortcuts = kHelpShortcutsKeys, .group = kMenus, .menu = 0, .section = 7, .modes = 31, .kind = CommandKind::App},
    {.id = "help.command_palette", .label = "Command Palette…", .shortcuts = kHelpCommandPaletteKeys, .alt_shortcuts = kHelpCommandPaletteAltKeys, .group = kMenus, .menu = 0, .section = 7, .modes = 31, .kind = CommandKind::App},
    {.id = "design.everywhere", .label = "Design Mode Everywhere On or Off", .group = kMenus, .modes = 31, .kind = CommandKind::App, .checkable = true},
    {.id = "help.connect_agent", .label = "Connect an Agent…", .group = kMenus, .menu = 0, .section = 7, .modes = 31, .kind = CommandKind::App},
    {.id = "help.onboarding", .label = "Tips and Onboarding", .group = kMenus, .menu = 0, .section = 7, .modes = 31, .kind = CommandKind::App},
    {.id = "help.whats_new", .label = "What Is New", .group = kMenus, .menu = 0, .section = 7, .modes = 31, .kind = CommandKind::App},
    {.id = "help.about", .label = "About Marqueline", .group = kMenus, .menu = 0, .section = 7, .modes = 31, .kind = CommandKind::App},
    {.id = "file.quit", .label = "Quit", .shortcuts = kFileQuitKeys, .group = kMenus, .menu = 0, .section = 8, .modes = 31, .kind = CommandKind::App},
    {.id = "edit.undo", .label = "Undo", .shortcuts = kEditUndoKeys, .group = kMenus, .menu = 1, .modes = 31, .kind = CommandKind::Interface},
    {.id = "edit.redo", .label = "Redo", .shortcuts = kEditRedoKeys, .group = kMenus, .menu = 1, .modes = 31, .kind = CommandKind::Interface},
    {.id = "edit.cut", .label = "Cut", .shortcuts = kEditCutKeys, .group = kMenus, .menu = 1, .section = 1, .modes = 31, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "edit.copy", .label = "Copy", .shortcuts = kEditCopyKeys, .group = kMenus, .menu = 1, .section = 1, .modes = 31, .needs = CommandNeeds::Selection, .kind = CommandKind::App},
    {.id = "edit.paste", .label = "Paste", .shortcuts = kEditPasteKeys, .group = kMenus, .menu = 1, .section = 1, .modes = 31, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "edit.paste_in_place", .label = "Paste in Place", .shortcuts = kEditPasteInPlaceKeys, .group = kMenus, .menu = 1, .section = 1, .modes = 31, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "edit.paste_in_front", .label = "Paste in Front", .shortcuts = kEditPasteInFrontKeys, .group = kMenus, .menu = 1, .section = 1, .modes = 31, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "edit.paste_in_back", .label = "Paste in Back", .shortcuts = kEditPasteInBackKeys, .group = kMenus, .menu = 1, .section = 1, .modes = 31, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "edit.copy_properties", .label = "Copy Properties", .shortcuts = kEditCopyPropertiesKeys, .group = kMenus, .menu = 1, .section = 1, .modes = 31, .needs = CommandNeeds::Selection, .kind = CommandKind::App},
    {.id = "edit.paste_properties", .label = "Paste Properties", .shortcuts = kEditPastePropertiesKeys, .group = kMenus, .menu = 1, .section = 1, .modes = 31, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "edit.duplicate", .label = "Duplicate", .phrases = kEditDuplicatePhrases, .shortcuts = kEditDuplicateKeys, .group = kMenus, .handler = cmds::structure::duplicate, .menu = 1, .section = 2, .modes = 11, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "edit.delete", .label = "Delete", .phrases = kEditDeletePhrases, .shortcuts = kEditDeleteKeys, .group = kMenus, .handler = cmds::structure::delete_nodes, .menu = 1, .section = 2, .modes = 11, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "edit.select_all", .label = "Select All", .phrases = kEditSelectAllPhrases, .shortcuts = kEditSelectAllKeys, .group = kMenus, .handler = cmds::select::select_all, .menu = 1, .section = 3, .modes = 11, .kind = CommandKind::Interface},
    {.id = "edit.find", .label = "Find…", .group = kMenus, .menu = 1, .section = 3, .modes = 31, .kind = CommandKind::Interface},
    {.id = "edit.history", .label = "History", .group = kMenus, .menu = 1, .section = 4, .modes = 31, .kind = CommandKind::Interface},
    {.id = "edit.capture", .label = "Capture…", .group = kMenus, .menu = 1, .section = 4, .modes = 3, .kind = CommandKind::App},
    {.id = "edit.transform_again", .label = "Transform Again", .shortcuts = kEditTransformAgainKeys, .group = kMenus, .menu = 1, .section = 4, .modes = 11, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "selection.select", .label = "Select", .phrases = kSelectionSelectPhrases, .group = kMenus, .handler = cmds::select::select_command, .modes = 11, .kind = CommandKind::Interface},
    {.id = "selection.none", .label = "Deselect", .phrases = kSelectionNonePhrases, .shortcuts = kSelectionNoneKeys, .group = kMenus, .handler = cmds::select_none, .menu = 1, .section = 3, .modes = 11, .needs = CommandNeeds::Selection, .kind = CommandKind::Interface},
    {.id = "selection.reselect", .label = "Reselect", .shortcuts = kSelectionReselectKeys, .group = kMenus, .menu = 1, .section = 3, .modes = 11, .kind = CommandKind::Interface},
    {.id = "selection.inverse", .label = "Select Inverse", .group = kMenus, .handler = cmds::select::inverse, .modes = 11, .kind = CommandKind::Interface},
    {.id = "selection.next_above", .label = "Next Object Above", .shortcuts = kSelectionNextAboveKeys, .group = kMenus, .handler = cmds::select::next_above, .modes = 11, .needs = CommandNeeds::Selection, .kind = CommandKind::Interface},
    {.id = "selection.next_below", .label = "Next Object Below", .shortcuts = kSelectionNextBelowKeys, .group = kMenus, .handler = cmds::select::next_below, .modes = 11, .needs = CommandNeeds::Selection, .kind = CommandKind::Interface},
    {.id = "selection.same_fill_stroke", .label = "Select Same Fill & Stroke", .group = kMenus, .handler = cmds::select::same_fill_stroke, .modes = 11, .needs = CommandNeeds::Selection, .kind = CommandKind::Interface},
    {.id = "selection.same_fill", .label = "Select Same Fill Color", .group = kMenus, .handler = cmds::select::same_fill, .modes = 11, .needs = CommandNeeds::Selection, .kind = CommandKind::Interface},
    {.id = "selection.same_opacity", .label = "Select Same Opacity", .group = kMenus, .handler = cmds::select::same_opacity, .modes = 11, .needs = CommandNeeds::Selection, .kind = CommandKind::Interface},
    {.id = "selection.same_stroke", .label = "Select Same Stroke Color", .group = kMenus, .handler = cmds::select::same_stroke, .modes = 11, .needs = CommandNeeds::Selection, .kind = CommandKind::Interface},
    {.id = "selection.same_weight", .label = "Select Same Stroke Weight", .group = kMenus, .handler = cmds::select::same_weight, .modes = 11, .needs = CommandNeeds::Selection, .kind = CommandKind::Interface},
    {.id = "selection.same_blend", .label = "Select Same Blending Mode", .group = kMenus, .handler = cmds::select::same_blend, .modes = 11, .needs = CommandNeeds::Selection, .kind = CommandKind::Interface},
    {.id = "selection.same_font", .label = "Select Same Font Family", .group = kMenus, .handler = cmds::select::same_font, .modes = 11, .needs = CommandNeeds::Selection, .kind = CommandKind::Interface},
    {.id = "selection.same_font_style_size", .label = "Select Same Font Family, Style & Size", .group = kMenus, .handler = cmds::select::same_font_style_size, .modes = 11, .needs = CommandNeeds::Selection, .kind = CommandKind::Interface},
    {.id = "selection.same_layers", .label = "Select All on Same Layers", .group = kMenus, .handler = cmds::select::same_layers, .modes = 11, .needs = CommandNeeds::Selection, .kind = CommandKind::Interface},
    {.id = "selection.clipping_masks", .label = "Select Clipping Masks", .group = kMenus, .handler = cmds::select::clipping_masks, .modes = 11, .kind = CommandKind::Interface},
    {.id = "selection.stray_points", .label = "Select Stray Points", .group = kMenus, .handler = cmds::select::stray_points, .modes = 11, .kind = CommandKind::Interface},
    {.id = "selection.text_objects", .label = "Select Text Objects", .group = kMenus, .handler = cmds::select::text_objects, .modes = 11, .kind = CommandKind::Interface},
    {.id = "selection.images", .label = "Select Images", .group = kMenus, .handler = cmds::select::images, .modes = 11, .kind = CommandKind::Interface},
    {.id = "selection.open_paths", .label = "Select Open Paths", .group = kMenus, .handler = cmds::select::open_paths, .modes = 11, .kind = CommandKind::Interface},
    {.id = "object.group", .label = "Group", .phrases = kObjectGroupPhrases, .shortcuts = kObjectGroupKeys, .group = kMenus, .handler = cmds::structure::group, .menu = 2, .modes = 11, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "object.ungroup", .label = "Ungroup", .phrases = kObjectUngroupPhrases, .shortcuts = kObjectUngroupKeys, .group = kMenus, .handler = cmds::structure::ungroup, .menu = 2, .modes = 11, .needs = CommandNeeds::Group, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "object.frame_selection", .label = "Frame Selection", .phrases = kObjectFrameSelectionPhrases, .shortcuts = kObjectFrameSelectionKeys, .group = kMenus, .handler = cmds::frames::frame_selection_command, .menu = 2, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "object.clip_content", .label = "Clip Content", .group = kMenus, .handler = cmds::frames::clip_content, .menu = 2, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "object.add_auto_layout", .label = "Add Auto Layout", .phrases = kObjectAddAutoLayoutPhrases, .shortcuts = kObjectAddAutoLayoutKeys, .group = kMenus, .handler = cmds::frames::add_auto_layout, .menu = 2, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "object.remove_auto_layout", .label = "Remove Auto Layout", .phrases = kObjectRemoveAutoLayoutPhrases, .shortcuts = kObjectRemoveAutoLayoutKeys, .group = kMenus, .handler = cmds::frames::remove_auto_layout, .menu = 2, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "component.make", .label = "Make Component", .phrases = kComponentMakePhrases, .shortcuts = kComponentMakeKeys, .group = kMenus, .handler = cmds::components::make, .menu = 2, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "component.add_variant", .label = "Add Variant", .phrases = kComponentAddVariantPhrases, .group = kMenus, .handler = cmds::components::add_variant, .menu = 2, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "component.instance", .label = "Place Instance", .phrases = kComponentInstancePhrases, .group = kMenus, .handler = cmds::components::place_instance, .menu = 2, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "component.detach", .label = "Detach Instance", .phrases = kComponentDetachPhrases, .shortcuts = kComponentDetachKeys, .group = kMenus, .handler = cmds::components::detach, .menu = 2, .modes = 3, .needs = CommandNeeds::Instance, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "component.swap_variant", .label = "Swap Variant", .phrases = kComponentSwapVariantPhrases, .group = kMenus, .handler = cmds::components::swap_variant, .menu = 2, .modes = 3, .needs = CommandNeeds::Instance, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "component.reset_overrides", .label = "Reset Overrides", .phrases = kComponentResetOverridesPhrases, .group = kMenus, .handler = cmds::components::reset_overrides, .menu = 2, .modes = 3, .needs = CommandNeeds::Instance, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "component.select_main", .label = "Select Main Component", .phrases = kComponentSelectMainPhrases, .group = kMenus, .handler = cmds::components::select_main, .menu = 2, .modes = 3, .needs = CommandNeeds::Instance, .kind = CommandKind::Interface},
    {.id = "object.rename", .label = "Rename", .phrases = kObjectRenamePhrases, .shortcuts = kObjectRenameKeys, .group = kMenus, .handler = cmds::structure::rename, .menu = 2, .section = 1, .modes = 11, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "object.lock", .label = "Lock Selection", .phrases = kObjectLockPhrases, .shortcuts = kObjectLockKeys, .alt_shortcuts = kObjectLockAltKeys, .group = kMenus, .handler = cmds::structure::lock, .menu = 2, .section = 1, .modes = 11, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "object.unlock", .label = "Unlock", .phrases = kObjectUnlockPhrases, .group = kMenus, .handler = cmds::structure::unlock, .menu = 2, .section = 1, .modes = 11, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "object.unlock_all", .label = "Unlock All", .phrases = kObjectUnlockAllPhrases, .shortcuts = kObjectUnlockAllKeys, .group = kMenus, .handler = cmds::structure::unlock_all, .menu = 2, .section = 1, .modes = 11, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "object.hide", .label = "Hide Selection", .phrases = kObjectHidePhrases, .shortcuts = kObjectHideKeys, .alt_shortcuts = kObjectHideAltKeys, .group = kMenus, .handler = cmds::structure::hide, .menu = 2, .section = 1, .modes = 11, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "object.show", .label = "Show", .phrases = kObjectShowPhrases, .group = kMenus, .handler = cmds::structure::show, .menu = 2, .section = 1, .modes = 11, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "object.hide_others", .label = "Hide Others", .phrases = kObjectHideOthersPhrases, .group = kMenus, .handler = cmds::structure::hide_others, .modes = 11, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "object.show_others", .label = "Show Others", .phrases = kObjectShowOthersPhrases, .group = kMenus, .handler = cmds::structure::show_others, .modes = 11, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "object.show_all", .label = "Show All", .phrases = kObjectShowAllPhrases, .shortcuts = kObjectShowAllKeys, .group = kMenus, .handler = cmds::structure::show_all, .menu = 2, .section = 1, .modes = 11, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "object.move", .label = "Move", .phrases = kObjectMovePhrases, .group = kMenus, .handler = cmds::move, .menu = 2, .section = 2, .modes = 11, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "object.move_dialog", .label = "Move…", .shortcuts = kObjectMoveDialogKeys, .group = kMenus, .menu = 2, .section = 2, .modes = 11, .needs = CommandNeeds::Selection, .kind = CommandKind::App},
    {.id = "object.rotate", .label = "Rotate", .phrases = kObjectRotatePhrases, .group = kMenus, .handler = cmds::rotate, .menu = 2, .section = 2, .modes = 11, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "object.rotate_dialog", .label = "Rotate…", .group = kMenus, .menu = 2, .section = 2, .modes = 11, .needs = CommandNeeds::Selection, .kind = CommandKind::App},
    {.id = "object.reflect_dialog", .label = "Reflect…", .group = kMenus, .menu = 2, .section = 2, .modes = 11, .needs = CommandNeeds::Selection, .kind = CommandKind::App},
    {.id = "object.scale", .label = "Scale", .phrases = kObjectScalePhrases, .group = kMenus, .handler = cmds::scale, .menu = 2, .section = 2, .modes = 11, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "object.scale_dialog", .label = "Scale…", .group = kMenus, .menu = 2, .section = 2, .modes = 11, .needs = CommandNeeds::Selection, .kind = CommandKind::App},
    {.id = "object.flip", .label = "Flip", .phrases = kObjectFlipPhrases, .group = kMenus, .handler = cmds::flip_command, .menu = 2, .section = 2, .modes = 11, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "object.flip_horizontal", .label = "Flip Horizontal", .shortcuts = kObjectFlipHorizontalKeys, .group = kMenus, .handler = cmds::flip_horizontal, .menu = 2, .section = 2, .modes = 11, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "object.flip_vertical", .label = "Flip Vertical", .shortcuts = kObjectFlipVerticalKeys, .group = kMenus, .handler = cmds::flip_vertical, .menu = 2, .section = 2, .modes = 11, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "object.resize", .label = "Resize", .phrases = kObjectResizePhrases, .group = kMenus, .handler = cmds::resize, .menu = 2, .section = 2, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "object.width", .label = "Width", .phrases = kObjectWidthPhrases, .group = kMenus, .handler = cmds::width, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "object.height", .label = "Height", .phrases = kObjectHeightPhrases, .group = kMenus, .handler = cmds::height, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "object.nudge_left", .label = "Nudge Left", .shortcuts = kObjectNudgeLeftKeys, .group = kCanvas, .handler = cmds::nudge_left, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "object.nudge_right", .label = "Nudge Right", .shortcuts = kObjectNudgeRightKeys, .group = kCanvas, .handler = cmds::nudge_right, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "object.nudge_up", .label = "Nudge Up", .shortcuts = kObjectNudgeUpKeys, .group = kCanvas, .handler = cmds::nudge_up, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "object.nudge_down", .label = "Nudge Down", .shortcuts = kObjectNudgeDownKeys, .group = kCanvas, .handler = cmds::nudge_down, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "object.nudge_left10", .label = "Nudge Left ×10", .shortcuts = kObjectNudgeLeft10Keys, .group = kCanvas, .handler = cmds::nudge_left10, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "object.nudge_right10", .label = "Nudge Right ×10", .shortcuts = kObjectNudgeRight10Keys, .group = kCanvas, .handler = cmds::nudge_right10, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "object.nudge_up10", .label = "Nudge Up ×10", .shortcuts = kObjectNudgeUp10Keys, .group = kCanvas, .handler = cmds::nudge_up10, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "object.nudge_down10", .label = "Nudge Down ×10", .shortcuts = kObjectNudgeDown10Keys, .group = kCanvas, .handler = cmds::nudge_down10, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "style.fill", .label = "Fill", .phrases = kStyleFillPhrases, .group = kMenus, .handler = cmds::style::fill, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "style.fill_none", .label = "Remove Fill", .phrases = kStyleFillNonePhrases, .group = kMenus, .handler = cmds::style::fill_none, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "style.stroke", .label = "Stroke", .phrases = kStyleStrokePhrases, .group = kMenus, .handler = cmds::style::stroke, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "style.stroke_none", .label = "Remove Stroke", .phrases = kStyleStrokeNonePhrases, .group = kMenus, .handler = cmds::style::stroke_none, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "style.stroke_width", .label = "Stroke Width", .phrases = kStyleStrokeWidthPhrases, .group = kMenus, .handler = cmds::style::stroke_width, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "object.opacity", .label = "Opacity", .phrases = kObjectOpacityPhrases, .group = kMenus, .handler = cmds::style::opacity, .modes = 11, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "shape.radius", .label = "Corner Radius", .phrases = kShapeRadiusPhrases, .group = kMenus, .handler = cmds::style::radius, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "layout.padding", .label = "Padding", .phrases = kLayoutPaddingPhrases, .group = kMenus, .handler = cmds::style::padding, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "token.apply", .label = "Use Token", .phrases = kTokenApplyPhrases, .group = kMenus, .handler = cmds::token::apply, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "token.detach", .label = "Detach Token", .phrases = kTokenDetachPhrases, .group = kMenus, .handler = cmds::token::detach, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "token.new", .label = "New Token", .phrases = kTokenNewPhrases, .group = kMenus, .handler = cmds::token::make, .modes = 3, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "token.rename", .label = "Rename Token", .phrases = kTokenRenamePhrases, .group = kMenus, .handler = cmds::token::rename, .modes = 3, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "mode.show", .label = "Show Mode", .phrases = kModeShowPhrases, .group = kMenus, .handler = cmds::token::show_mode, .modes = 3, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "view.tokens", .label = "Tokens", .phrases = kViewTokensPhrases, .group = kMenus, .modes = 3, .kind = CommandKind::Interface},
    {.id = "path.outline_stroke", .label = "Outline Stroke", .group = kMenus, .menu = 2, .section = 3, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "path.offset", .label = "Offset Path…", .group = kMenus, .menu = 2, .section = 3, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::App},
    {.id = "path.simplify", .label = "Simplify", .group = kMenus, .menu = 2, .section = 3, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "path.join", .label = "Join", .shortcuts = kPathJoinKeys, .group = kMenus, .menu = 2, .section = 3, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "path.average", .label = "Average…", .shortcuts = kPathAverageKeys, .group = kMenus, .menu = 2, .section = 3, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::App},
    {.id = "path.reverse", .label = "Reverse Path Direction", .group = kMenus, .menu = 2, .section = 3, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "path.pixel_perfect", .label = "Make Pixel Perfect", .group = kMenus, .menu = 2, .section = 3, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "compound.make", .label = "Make Compound Path", .shortcuts = kCompoundMakeKeys, .group = kMenus, .menu = 2, .section = 3, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "compound.release", .label = "Release Compound Path", .shortcuts = kCompoundReleaseKeys, .group = kMenus, .menu = 2, .section = 3, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "compound.even_odd", .label = "Even-Odd Fill Rule", .group = kMenus, .menu = 2, .section = 3, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "clip.release", .label = "Release Clipping Mask", .shortcuts = kClipReleaseKeys, .group = kMenus, .menu = 2, .section = 3, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "mask.make", .label = "Make Opacity Mask", .group = kMenus, .menu = 2, .section = 3, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "mask.release", .label = "Release Opacity Mask", .group = kMenus, .menu = 2, .section = 3, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "mask.clip", .label = "Opacity Mask Clip", .group = kMenus, .menu = 2, .section = 3, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "mask.invert", .label = "Invert Opacity Mask", .group = kMenus, .menu = 2, .section = 3, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "trace.make", .label = "Image Trace", .group = kMenus, .menu = 2, .section = 3, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "trace.vectorize_ai", .label = "Vectorize with AI…", .group = kMenus, .menu = 2, .section = 3, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::App},
    {.id = "ai.generate", .label = "Generate…", .group = kMenus, .menu = 2, .section = 3, .modes = 3, .kind = CommandKind::App},
    {.id = "ai.edit_with_instruction", .label = "Edit with Instruction…", .group = kMenus, .menu = 2, .section = 3, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::App},
    {.id = "ai.roast", .label = "Zizad Ov Uzidid", .group = kMenus, .menu = 2, .section = 3, .modes = 3, .kind = CommandKind::App},
    {.id = "wrap.make", .label = "Make Text Wrap", .group = kMenus, .menu = 2, .section = 3, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "wrap.release", .label = "Release Text Wrap", .group = kMenus, .menu = 2, .section = 3, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "export.collect", .label = "Collect for Export", .group = kMenus, .menu = 2, .section = 3, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "export.remove", .label = "Remove from Export", .group = kMenus, .menu = 2, .section = 3, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "clip.make", .label = "Make Clipping Mask", .shortcuts = kClipMakeKeys, .alt_shortcuts = kClipMakeAltKeys, .group = kMenus, .menu = 2, .section = 3, .modes = 3, .needs = CommandNeeds::Several, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "frame.size", .label = "Frame Size…", .phrases = kFrameSizePhrases, .group = kMenus, .handler = cmds::boards::frame_size, .menu = 2, .section = 4, .modes = 3, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "frame.fit_to_artwork", .label = "Fit Frame to Artwork Bounds", .phrases = kFrameFitToArtworkPhrases, .group = kMenus, .handler = cmds::boards::fit_frame, .menu = 2, .section = 4, .modes = 3, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "frame.orientation", .label = "Switch Frame Orientation", .phrases = kFrameOrientationPhrases, .group = kMenus, .handler = cmds::boards::frame_orientation, .menu = 2, .section = 4, .modes = 3, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "frame.export", .label = "Export Frame", .phrases = kFrameExportPhrases, .group = kMenus, .handler = cmds::boards::export_frame, .menu = 2, .section = 4, .modes = 3, .kind = CommandKind::Edit, .edits_document = true, .checkable = true},
    {.id = "frame.next", .label = "Next Frame", .phrases = kFrameNextPhrases, .shortcuts = kFrameNextKeys, .group = kMenus, .handler = cmds::boards::next_frame, .menu = 2, .section = 4, .modes = 3, .kind = CommandKind::Interface},
    {.id = "frame.previous", .label = "Previous Frame", .phrases = kFramePreviousPhrases, .shortcuts = kFramePreviousKeys, .group = kMenus, .handler = cmds::boards::previous_frame, .menu = 2, .section = 4, .modes = 3, .kind = CommandKind::Interface},
    {.id = "page.list", .label = "Pages…", .phrases = kPageListPhrases, .group = kPages, .menu = 11, .section = 9, .modes = 31, .kind = CommandKind::Interface},
    {.id = "page.next", .label = "Next Page", .shortcuts = kPageNextKeys, .group = kPages, .menu = 11, .section = 9, .modes = 31, .needs = CommandNeeds::TwoPages, .kind = CommandKind::Interface},
    {.id = "page.previous", .label = "Previous Page", .shortcuts = kPagePreviousKeys, .group = kPages, .menu = 11, .section = 9, .modes = 31, .needs = CommandNeeds::TwoPages, .kind = CommandKind::Interface},
    {.id = "page.new", .label = "New Page", .group = kPages, .modes = 31, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "page.duplicate", .label = "Duplicate Page", .group = kPages, .modes = 31, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "page.delete", .label = "Delete Page", .group = kPages, .modes = 31, .needs = CommandNeeds::TwoPages, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "arrange.front", .label = "Bring to Front", .phrases = kArrangeFrontPhrases, .shortcuts = kArrangeFrontKeys, .group = kMenus, .handler = cmds::arrange::front, .menu = 4, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "arrange.forward", .label = "Bring Forward", .phrases = kArrangeForwardPhrases, .shortcuts = kArrangeForwardKeys, .group = kMenus, .handler = cmds::arrange::forward, .menu = 4, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "arrange.backward", .label = "Send Backward", .phrases = kArrangeBackwardPhrases, .shortcuts = kArrangeBackwardKeys, .group = kMenus, .handler = cmds::arrange::backward, .menu = 4, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "arrange.back", .label = "Send to Back", .phrases = kArrangeBackPhrases, .shortcuts = kArrangeBackKeys, .group = kMenus, .handler = cmds::arrange::back, .menu = 4, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "arrange.align_frame", .label = "Align to Frame", .group = kMenus, .menu = 4, .section = 1, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "arrange.align_left", .label = "Align Left", .phrases = kArrangeAlignLeftPhrases, .group = kMenus, .handler = cmds::align::align_left, .menu = 4, .section = 1, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "arrange.align_hcentre", .label = "Align Horizontal Centres", .phrases = kArrangeAlignHcentrePhrases, .group = kMenus, .handler = cmds::align::align_hcentre, .menu = 4, .section = 1, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "arrange.align_right", .label = "Align Right", .phrases = kArrangeAlignRightPhrases, .group = kMenus, .handler = cmds::align::align_right, .menu = 4, .section = 1, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "arrange.align_top", .label = "Align Top", .phrases = kArrangeAlignTopPhrases, .group = kMenus, .handler = cmds::align::align_top, .menu = 4, .section = 1, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "arrange.align_vcentre", .label = "Align Vertical Centres", .phrases = kArrangeAlignVcentrePhrases, .group = kMenus, .handler = cmds::align::align_vcentre, .menu = 4, .section = 1, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "arrange.align_bottom", .label = "Align Bottom", .phrases = kArrangeAlignBottomPhrases, .group = kMenus, .handler = cmds::align::align_bottom, .menu = 4, .section = 1, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "arrange.distribute", .label = "Distribute", .group = kMenus, .handler = cmds::align::distribute, .menu = 4, .section = 1, .modes = 3, .needs = CommandNeeds::Several, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "arrange.distribute_h", .label = "Distribute Horizontal Spacing", .phrases = kArrangeDistributeHPhrases, .group = kMenus, .handler = cmds::align::distribute_h, .menu = 4, .section = 1, .modes = 3, .needs = CommandNeeds::Several, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "arrange.distribute_v", .label = "Distribute Vertical Spacing", .phrases = kArrangeDistributeVPhrases, .group = kMenus, .handler = cmds::align::distribute_v, .menu = 4, .section = 1, .modes = 3, .needs = CommandNeeds::Several, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "text.bold", .label = "Bold", .group = kType, .handler = cmds::text::bold, .menu = 3, .modes = 3, .needs = CommandNeeds::TextSelection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "text.italic", .label = "Italic", .group = kType, .handler = cmds::text::italic, .menu = 3, .modes = 3, .needs = CommandNeeds::TextSelection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "text.style", .label = "Text Style…", .group = kType, .menu = 3, .modes = 3, .needs = CommandNeeds::TextSelection, .kind = CommandKind::App},
    {.id = "text.align_left", .label = "Align Left", .phrases = kTextAlignLeftPhrases, .group = kType, .handler = cmds::text::align_left, .menu = 3, .section = 1, .modes = 3, .needs = CommandNeeds::TextSelection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "text.align_center", .label = "Align Centre", .phrases = kTextAlignCenterPhrases, .group = kType, .handler = cmds::text::align_center, .menu = 3, .section = 1, .modes = 3, .needs = CommandNeeds::TextSelection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "text.align_right", .label = "Align Right", .phrases = kTextAlignRightPhrases, .group = kType, .handler = cmds::text::align_right, .menu = 3, .section = 1, .modes = 3, .needs = CommandNeeds::TextSelection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "text.create_outlines", .label = "Create Outlines", .shortcuts = kTextCreateOutlinesKeys, .group = kMenus, .menu = 3, .section = 2, .modes = 3, .needs = CommandNeeds::TextSelection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "text.convert_area", .label = "Convert to Area Type", .group = kMenus, .menu = 3, .section = 2, .modes = 3, .needs = CommandNeeds::TextSelection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "text.convert_point", .label = "Convert to Point Type", .group = kMenus, .menu = 3, .section = 2, .modes = 3, .needs = CommandNeeds::TextSelection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "text.flip_on_path", .label = "Flip Type on a Path", .group = kMenus, .handler = cmds::text::flip_on_path, .menu = 3, .section = 2, .modes = 3, .needs = CommandNeeds::TextSelection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "text.remove_threading", .label = "Remove Threading", .group = kMenus, .handler = cmds::text::remove_threading, .menu = 3, .section = 2, .modes = 3, .needs = CommandNeeds::TextSelection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "text.find_font", .label = "Find/Replace Font…", .group = kMenus, .menu = 3, .section = 2, .modes = 3, .kind = CommandKind::App},
    {.id = "text.font_bigger", .label = "Increase Font Size", .shortcuts = kTextFontBiggerKeys, .group = kType, .menu = 3, .section = 3, .modes = 3, .needs = CommandNeeds::TextSelection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "text.font_smaller", .label = "Decrease Font Size", .shortcuts = kTextFontSmallerKeys, .group = kType, .menu = 3, .section = 3, .modes = 3, .needs = CommandNeeds::TextSelection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "text.tracking_tighten", .label = "Tighten Tracking", .shortcuts = kTextTrackingTightenKeys, .group = kType, .menu = 3, .section = 3, .modes = 3, .needs = CommandNeeds::TextSelection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "text.tracking_loosen", .label = "Loosen Tracking", .shortcuts = kTextTrackingLoosenKeys, .group = kType, .menu = 3, .section = 3, .modes = 3, .needs = CommandNeeds::TextSelection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "text.tracking_tighten5", .label = "Tighten Tracking ×5", .shortcuts = kTextTrackingTighten5Keys, .group = kType, .menu = 3, .section = 3, .modes = 3, .needs = CommandNeeds::TextSelection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "text.tracking_loosen5", .label = "Loosen Tracking ×5", .shortcuts = kTextTrackingLoosen5Keys, .group = kType, .menu = 3, .section = 3, .modes = 3, .needs = CommandNeeds::TextSelection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "text.tracking_reset", .label = "Reset Tracking", .shortcuts = kTextTrackingResetKeys, .group = kType, .menu = 3, .section = 3, .modes = 3, .needs = CommandNeeds::TextSelection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "text.leading_decrease", .label = "Decrease Leading", .shortcuts = kTextLeadingDecreaseKeys, .group = kType, .menu = 3, .section = 3, .modes = 3, .needs = CommandNeeds::TextSelection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "text.leading_increase", .label = "Increase Leading", .shortcuts = kTextLeadingIncreaseKeys, .group = kType, .menu = 3, .section = 3, .modes = 3, .needs = CommandNeeds::TextSelection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "text.baseline_raise", .label = "Raise Baseline", .shortcuts = kTextBaselineRaiseKeys, .group = kType, .menu = 3, .section = 3, .modes = 3, .needs = CommandNeeds::TextSelection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "text.baseline_lower", .label = "Lower Baseline", .shortcuts = kTextBaselineLowerKeys, .group = kType, .menu = 3, .section = 3, .modes = 3, .needs = CommandNeeds::TextSelection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "view.zoom_in", .label = "Zoom In", .shortcuts = kViewZoomInKeys, .group = kMenus, .menu = 11, .modes = 31, .kind = CommandKind::Interface},
    {.id = "view.zoom_out", .label = "Zoom Out", .shortcuts = kViewZoomOutKeys, .group = kMenus, .menu = 11, .modes = 31, .kind = CommandKind::Interface},
    {.id = "view.fit_frame", .label = "Fit Frame in Window", .shortcuts = kViewFitFrameKeys, .alt_shortcuts = kViewFitFrameAltKeys, .group = kMenus, .menu = 11, .modes = 31, .kind = CommandKind::Interface},
    {.id = "view.fit_all", .label = "Fit All in Window", .group = kMenus, .menu = 11, .modes = 31, .kind = CommandKind::Interface},
    {.id = "view.zoom_selection", .label = "Zoom to Selection", .shortcuts = kViewZoomSelectionKeys, .alt_shortcuts = kViewZoomSelectionAltKeys, .group = kMenus, .menu = 11, .modes = 31, .kind = CommandKind::Interface},
    {.id = "view.actual_size", .label = "Actual Size", .shortcuts = kViewActualSizeKeys, .alt_shortcuts = kViewActualSizeAltKeys, .group = kMenus, .menu = 11, .modes = 31, .kind = CommandKind::Interface},
    {.id = "view.layers", .label = "Layers", .shortcuts = kViewLayersKeys, .alt_shortcuts = kViewLayersAltKeys, .group = kMenus, .menu = 11, .section = 1, .modes = 31, .kind = CommandKind::Interface, .checkable = true},
    {.id = "view.properties", .label = "Properties", .shortcuts = kViewPropertiesKeys, .group = kMenus, .menu = 11, .section = 1, .modes = 31, .kind = CommandKind::Interface, .checkable = true},
    {.id = "view.type_styles", .label = "Type Styles", .group = kMenus, .menu = 11, .section = 1, .modes = 3, .kind = CommandKind::Interface},
    {.id = "view.design_system", .label = "Design System", .group = kMenus, .menu = 11, .section = 1, .modes = 3, .kind = CommandKind::Interface},
    {.id = "view.swatches", .label = "Swatches", .group = kMenus, .menu = 11, .section = 1, .modes = 3, .kind = CommandKind::Interface},
    {.id = "view.outline", .label = "Outline", .shortcuts = kViewOutlineKeys, .group = kMenus, .menu = 11, .section = 2, .modes = 3, .kind = CommandKind::Interface, .checkable = true},
    {.id = "view.grid", .label = "Layout Grid", .shortcuts = kViewGridKeys, .group = kMenus, .menu = 11, .section = 2, .modes = 3, .kind = CommandKind::Interface, .checkable = true},
    {.id = "view.snap_grid", .label = "Snap to Grid", .phrases = kViewSnapGridPhrases, .shortcuts = kViewSnapGridKeys, .group = kMenus, .handler = cmds::toggle_snap_grid, .menu = 11, .section = 2, .modes = 3, .kind = CommandKind::Interface, .checkable = true},
    {.id = "view.snap_pixel", .label = "Snap to Pixel", .phrases = kViewSnapPixelPhrases, .group = kMenus, .handler = cmds::toggle_snap_pixel, .menu = 11, .section = 2, .modes = 3, .kind = CommandKind::Interface, .checkable = true},
    {.id = "view.pixel_grid", .label = "Pixel Grid", .phrases = kViewPixelGridPhrases, .group = kMenus, .handler = cmds::toggle_pixel_grid, .menu = 11, .section = 2, .modes = 3, .kind = CommandKind::Interface, .checkable = true},
    {.id = "view.rulers", .label = "Rulers", .phrases = kViewRulersPhrases, .shortcuts = kViewRulersKeys, .group = kMenus, .handler = cmds::toggle_rulers, .menu = 11, .section = 2, .modes = 3, .kind = CommandKind::Interface, .checkable = true},
    {.id = "view.ruler_mode", .label = "Rulers From Frame", .phrases = kViewRulerModePhrases, .group = kMenus, .handler = cmds::toggle_ruler_mode, .menu = 11, .section = 2, .modes = 3, .kind = CommandKind::Interface, .checkable = true},
    {.id = "guides.hide", .label = "Hide Guides", .phrases = kGuidesHidePhrases, .shortcuts = kGuidesHideKeys, .group = kMenus, .handler = cmds::toggle_guides_hidden, .menu = 11, .section = 3, .modes = 3, .kind = CommandKind::Interface, .checkable = true},
    {.id = "guides.lock", .label = "Lock Guides", .phrases = kGuidesLockPhrases, .shortcuts = kGuidesLockKeys, .group = kMenus, .handler = cmds::toggle_guides_locked, .menu = 11, .section = 3, .modes = 3, .kind = CommandKind::Interface, .checkable = true},
    {.id = "guides.make", .label = "Make Guides", .phrases = kGuidesMakePhrases, .shortcuts = kGuidesMakeKeys, .group = kMenus, .handler = cmds::guides::make, .menu = 11, .section = 3, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "guides.release", .label = "Release Guides", .phrases = kGuidesReleasePhrases, .shortcuts = kGuidesReleaseKeys, .group = kMenus, .handler = cmds::guides::release, .menu = 11, .section = 3, .modes = 3, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "guides.clear", .label = "Clear Guides", .phrases = kGuidesClearPhrases, .group = kMenus, .handler = cmds::guides::clear, .menu = 11, .section = 3, .modes = 3, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "view.browser_view", .label = "Browser View", .group = kMenus, .menu = 11, .section = 4, .modes = 3, .kind = CommandKind::Interface, .checkable = true},
    {.id = "view.timeline", .label = "Timeline", .group = kMenus, .menu = 11, .section = 4, .modes = 8, .kind = CommandKind::Interface, .checkable = true},
    {.id = "view.motion_paths", .label = "Motion Paths", .phrases = kViewMotionPathsPhrases, .group = kMenus, .handler = cmds::toggle_motion_paths, .menu = 11, .section = 4, .modes = 8, .kind = CommandKind::Interface, .checkable = true},
    {.id = "view.onion_skin", .label = "Onion Skin", .phrases = kViewOnionSkinPhrases, .group = kMenus, .handler = cmds::toggle_onion_skin, .menu = 11, .section = 4, .modes = 8, .kind = CommandKind::Interface, .checkable = true},
    {.id = "view.hide_design_layer", .label = "Hide Design Layer", .group = kMenus, .menu = 11, .section = 4, .modes = 4, .kind = CommandKind::Interface, .checkable = true},
    {.id = "view.issues", .label = "Issues on Canvas", .group = kMenus, .menu = 11, .section = 4, .modes = 16, .kind = CommandKind::Interface, .checkable = true},
    {.id = "view.back_to_hero", .label = "Back to the Hero", .group = kMenus, .menu = 11, .section = 4, .modes = 2, .kind = CommandKind::Interface},
    {.id = "view.hand_temporary", .label = "Temporary Hand tool (hold)", .shortcuts = kViewHandTemporaryKeys, .group = kCanvas, .modes = 23, .kind = CommandKind::Interface},
    {.id = "tool.select", .label = "Selection tool", .shortcuts = kToolSelectKeys, .group = kCanvas, .modes = 7, .kind = CommandKind::Interface},
    {.id = "tool.direct_select", .label = "Direct Selection tool", .shortcuts = kToolDirectSelectKeys, .group = kCanvas, .modes = 7, .kind = CommandKind::Interface},
    {.id = "tool.pen", .label = "Pen tool", .shortcuts = kToolPenKeys, .group = kCanvas, .modes = 3, .kind = CommandKind::Interface},
    {.id = "tool.pencil", .label = "Pencil tool", .shortcuts = kToolPencilKeys, .group = kCanvas, .modes = 3, .kind = CommandKind::Interface},
    {.id = "tool.text", .label = "Type tool", .shortcuts = kToolTextKeys, .group = kCanvas, .modes = 3, .kind = CommandKind::Interface},
    {.id = "tool.line", .label = "Line Segment tool", .shortcuts = kToolLineKeys, .group = kCanvas, .modes = 3, .kind = CommandKind::Interface},
    {.id = "tool.rectangle", .label = "Rectangle tool", .shortcuts = kToolRectangleKeys, .group = kCanvas, .modes = 3, .kind = CommandKind::Interface},
    {.id = "tool.ellipse", .label = "Ellipse tool", .shortcuts = kToolEllipseKeys, .group = kCanvas, .modes = 3, .kind = CommandKind::Interface},
    {.id = "tool.rotate", .label = "Rotate tool", .shortcuts = kToolRotateKeys, .group = kCanvas, .modes = 3, .kind = CommandKind::Interface},
    {.id = "tool.scale", .label = "Scale tool", .shortcuts = kToolScaleKeys, .group = kCanvas, .modes = 3, .kind = CommandKind::Interface},
    {.id = "tool.eyedropper", .label = "Eyedropper tool", .shortcuts = kToolEyedropperKeys, .group = kCanvas, .modes = 3, .kind = CommandKind::Interface},
    {.id = "tool.hand", .label = "Hand tool", .shortcuts = kToolHandKeys, .group = kCanvas, .modes = 3, .kind = CommandKind::Interface},
    {.id = "tool.zoom", .label = "Zoom tool", .shortcuts = kToolZoomKeys, .group = kCanvas, .modes = 3, .kind = CommandKind::Interface},
    {.id = "tool.shape_builder", .label = "Shape Builder tool", .shortcuts = kToolShapeBuilderKeys, .group = kCanvas, .modes = 3, .kind = CommandKind::Interface},
    {.id = "tool.gradient", .label = "Gradient tool", .shortcuts = kToolGradientKeys, .group = kCanvas, .modes = 3, .kind = CommandKind::Interface},
    {.id = "tool.scissors", .label = "Scissors tool", .shortcuts = kToolScissorsKeys, .group = kCanvas, .modes = 3, .kind = CommandKind::Interface},
    {.id = "tool.type_on_path", .label = "Type on a Path tool", .shortcuts = kToolTypeOnPathKeys, .group = kCanvas, .modes = 3, .kind = CommandKind::Interface},
    {.id = "tool.width", .label = "Width tool", .shortcuts = kToolWidthKeys, .group = kCanvas, .modes = 3, .kind = CommandKind::Interface},
    {.id = "tool.frame", .label = "Frame tool", .shortcuts = kToolFrameKeys, .group = kCanvas, .modes = 3, .kind = CommandKind::Interface},
    {.id = "canvas.swap_fill_stroke", .label = "Swap fill and stroke", .shortcuts = kCanvasSwapFillStrokeKeys, .group = kCanvas, .modes = 3, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "canvas.default_fill_stroke", .label = "Default fill and stroke", .shortcuts = kCanvasDefaultFillStrokeKeys, .group = kCanvas, .modes = 3, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "canvas.apply", .label = "Apply / finish current operation", .shortcuts = kCanvasApplyKeys, .group = kCanvas, .modes = 31, .kind = CommandKind::Interface},
    {.id = "canvas.cancel", .label = "Cancel current operation", .shortcuts = kCanvasCancelKeys, .group = kCanvas, .modes = 31, .kind = CommandKind::Interface},
    {.id = "select.into", .label = "Select Children", .group = kCanvas, .handler = cmds::select::into, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Interface},
    {.id = "select.parent", .label = "Select Parent", .shortcuts = kSelectParentKeys, .group = kCanvas, .handler = cmds::select::parent, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Interface},
    {.id = "select.next_sibling", .label = "Select Next Sibling", .shortcuts = kSelectNextSiblingKeys, .group = kCanvas, .handler = cmds::select::next_sibling, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Interface},
    {.id = "select.previous_sibling", .label = "Select Previous Sibling", .shortcuts = kSelectPreviousSiblingKeys, .group = kCanvas, .handler = cmds::select::previous_sibling, .modes = 3, .needs = CommandNeeds::Selection, .kind = CommandKind::Interface},
    {.id = "layer.new", .label = "New Layer", .phrases = kLayerNewPhrases, .shortcuts = kLayerNewKeys, .group = kMenus, .handler = cmds::draw::new_layer, .menu = 5, .modes = 4, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "layer.duplicate", .label = "Duplicate Layer", .phrases = kLayerDuplicatePhrases, .group = kMenus, .handler = cmds::draw::duplicate_layer, .menu = 5, .modes = 4, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "layer.merge_down", .label = "Merge Down", .phrases = kLayerMergeDownPhrases, .shortcuts = kLayerMergeDownKeys, .group = kMenus, .handler = cmds::draw::merge_down, .menu = 5, .modes = 4, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "layer.lock", .label = "Lock Layer", .phrases = kLayerLockPhrases, .group = kMenus, .handler = cmds::draw::lock_layer, .menu = 5, .section = 1, .modes = 4, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "layer.hide", .label = "Hide Layer", .phrases = kLayerHidePhrases, .group = kMenus, .handler = cmds::draw::hide_layer, .menu = 5, .section = 1, .modes = 4, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "layer.clear", .label = "Clear Layer", .phrases = kLayerClearPhrases, .group = kMenus, .handler = cmds::draw::clear_layer, .menu = 5, .section = 1, .modes = 4, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "layer.blend", .label = "Layer Blend Mode", .phrases = kLayerBlendPhrases, .group = kMenus, .handler = cmds::draw::layer_blend, .modes = 4, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "layer.opacity", .label = "Layer Opacity", .phrases = kLayerOpacityPhrases, .group = kMenus, .handler = cmds::draw::layer_opacity, .modes = 4, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "layer.select", .label = "Draw on Layer", .phrases = kLayerSelectPhrases, .group = kMenus, .handler = cmds::draw::draw_on_layer, .modes = 4, .kind = CommandKind::Interface},
    {.id = "brush.brush", .label = "Brush", .phrases = kBrushBrushPhrases, .shortcuts = kBrushBrushKeys, .group = kCanvas, .handler = cmds::draw::tool_brush, .menu = 6, .modes = 4, .kind = CommandKind::Interface},
    {.id = "brush.pencil", .label = "Pencil", .phrases = kBrushPencilPhrases, .shortcuts = kBrushPencilKeys, .group = kCanvas, .handler = cmds::draw::tool_pencil, .menu = 6, .modes = 4, .kind = CommandKind::Interface},
    {.id = "brush.eraser", .label = "Eraser", .phrases = kBrushEraserPhrases, .shortcuts = kBrushEraserKeys, .group = kCanvas, .handler = cmds::draw::tool_eraser, .menu = 6, .modes = 4, .kind = CommandKind::Interface},
    {.id = "brush.eyedropper", .label = "Eyedropper", .phrases = kBrushEyedropperPhrases, .shortcuts = kBrushEyedropperKeys, .group = kCanvas, .handler = cmds::draw::tool_eyedropper, .menu = 6, .modes = 4, .kind = CommandKind::Interface},
    {.id = "brush.shape", .label = "Shape", .phrases = kBrushShapePhrases, .group = kMenus, .handler = cmds::draw::brush_shape, .menu = 6, .modes = 4, .kind = CommandKind::Interface},
    {.id = "brush.bigger", .label = "Bigger Brush", .shortcuts = kBrushBiggerKeys, .group = kCanvas, .handler = cmds::draw::brush_bigger, .menu = 6, .section = 1, .modes = 4, .kind = CommandKind::Interface},
    {.id = "brush.smaller", .label = "Smaller Brush", .shortcuts = kBrushSmallerKeys, .group = kCanvas, .handler = cmds::draw::brush_smaller, .menu = 6, .section = 1, .modes = 4, .kind = CommandKind::Interface},
    {.id = "brush.size", .label = "Brush Size", .phrases = kBrushSizePhrases, .group = kMenus, .handler = cmds::draw::brush_size, .modes = 4, .kind = CommandKind::Interface},
    {.id = "brush.smoothing", .label = "Smoothing", .phrases = kBrushSmoothingPhrases, .group = kMenus, .handler = cmds::draw::brush_smoothing, .modes = 4, .kind = CommandKind::Interface},
    {.id = "brush.colour", .label = "Brush Colour", .phrases = kBrushColourPhrases, .group = kMenus, .handler = cmds::draw::brush_colour, .modes = 4, .kind = CommandKind::Interface},
    {.id = "motion.add_keyframe", .label = "Add Keyframe", .phrases = kMotionAddKeyframePhrases, .shortcuts = kMotionAddKeyframeKeys, .group = kCanvas, .handler = cmds::motion::add_keyframe, .menu = 7, .modes = 8, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "motion.delete_keyframe", .label = "Delete Keyframe", .phrases = kMotionDeleteKeyframePhrases, .group = kMenus, .handler = cmds::motion::delete_keyframe, .menu = 7, .modes = 8, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "motion.move_keyframe", .label = "Move Keyframe", .phrases = kMotionMoveKeyframePhrases, .group = kMenus, .handler = cmds::motion::move_keyframe, .modes = 8, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "motion.easing", .label = "Easing…", .group = kMenus, .menu = 7, .modes = 8, .kind = CommandKind::App},
    {.id = "motion.play_pause", .label = "Play or Pause", .shortcuts = kMotionPlayPauseKeys, .group = kCanvas, .handler = cmds::play_pause, .menu = 7, .section = 1, .modes = 8, .kind = CommandKind::Interface},
    {.id = "motion.loop", .label = "Loop", .phrases = kMotionLoopPhrases, .group = kMenus, .handler = cmds::toggle_loop, .menu = 7, .section = 1, .modes = 8, .kind = CommandKind::Interface, .checkable = true},
    {.id = "motion.auto_key", .label = "Auto-key", .phrases = kMotionAutoKeyPhrases, .group = kMenus, .handler = cmds::toggle_auto_key, .menu = 7, .section = 1, .modes = 8, .kind = CommandKind::Interface, .checkable = true},
    {.id = "motion.length", .label = "Animation Length", .phrases = kMotionLengthPhrases, .group = kMenus, .handler = cmds::motion::length, .menu = 7, .section = 2, .modes = 8, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "motion.path_make", .label = "Make Motion Path", .phrases = kMotionPathMakePhrases, .group = kMenus, .handler = cmds::motion::path_make, .menu = 7, .section = 3, .modes = 8, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "motion.path_follow", .label = "Follow Path", .phrases = kMotionPathFollowPhrases, .group = kMenus, .handler = cmds::motion::path_follow, .menu = 7, .section = 3, .modes = 8, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "motion.path_remove", .label = "Remove Motion Path", .phrases = kMotionPathRemovePhrases, .group = kMenus, .handler = cmds::motion::path_remove, .menu = 7, .section = 3, .modes = 8, .needs = CommandNeeds::Selection, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "motion.path_point", .label = "Move Path Point", .phrases = kMotionPathPointPhrases, .group = kMenus, .handler = cmds::motion::path_point, .modes = 8, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "motion.ease", .label = "Set Easing", .phrases = kMotionEasePhrases, .group = kMenus, .handler = cmds::motion::ease, .modes = 8, .kind = CommandKind::Edit, .edits_document = true, .live_preview = true},
    {.id = "motion.speed", .label = "Playback Speed", .phrases = kMotionSpeedPhrases, .group = kMenus, .handler = cmds::motion::speed, .modes = 8, .kind = CommandKind::Interface},
    {.id = "motion.play", .label = "Play", .phrases = kMotionPlayPhrases, .group = kMenus, .handler = cmds::play, .modes = 8, .kind = CommandKind::Interface},
    {.id = "motion.pause", .label = "Pause", .phrases = kMotionPausePhrases, .group = kMenus, .handler = cmds::pause, .modes = 8, .kind = CommandKind::Interface},
    {.id = "motion.scrub", .label = "Go to Time", .phrases = kMotionScrubPhrases, .group = kMenus, .handler = cmds::motion::scrub, .modes = 8, .kind = CommandKind::Interface},
    {.id = "page.edit", .label = "Edit Page", .phrases = kPageEditPhrases, .shortcuts = kPageEditKeys, .group = kCanvas, .menu = 8, .modes = 2, .kind = CommandKind::App},
    {.id = "page.server", .label = "Dev Server On or Off", .group = kMenus, .menu = 8, .modes = 2, .kind = CommandKind::App, .checkable = true},
    {.id = "page.changes", .label = "Changes", .group = kMenus, .menu = 8, .modes = 2, .kind = CommandKind::App},
    {.id = "page.timeline", .label = "Timeline", .group = kMenus, .menu = 8, .modes = 2, .kind = CommandKind::App},
    {.id = "page.animate", .label = "Animate…", .group = kMenus, .menu = 8, .modes = 2, .kind = CommandKind::App},
    {.id = "page.animate_save", .label = "Save Animation to Code", .group = kMenus, .menu = 8, .modes = 2, .kind = CommandKind::App},
    {.id = "page.animate_discard", .label = "Discard Animation", .group = kMenus, .menu = 8, .modes = 2, .kind = CommandKind::App},
    {.id = "page.deploy", .label = "Deploy…", .phrases = kPageDeployPhrases, .group = kMenus, .menu = 8, .section = 1, .modes = 2, .kind = CommandKind::App},
    {.id = "page.open_browser", .label = "Open in Browser", .group = kMenus, .menu = 8, .section = 1, .modes = 2, .kind = CommandKind::App},
    {.id = "browser.switch", .label = "Turn On Browser View", .group = kMenus, .menu = 8, .section = 2, .modes = 2, .needs = CommandNeeds::BrowserView, .kind = CommandKind::App},
    {.id = "browser.copy_url", .label = "Copy URL", .group = kMenus, .menu = 8, .section = 2, .modes = 2, .needs = CommandNeeds::BrowserView, .kind = CommandKind::App},
    {.id = "browser.open", .label = "Open in My Chromium", .group = kMenus, .menu = 8, .section = 2, .modes = 2, .needs = CommandNeeds::BrowserView, .kind = CommandKind::App},
    {.id = "browser.design_width", .label = "Set as Design Width", .group = kMenus, .menu = 8, .section = 2, .modes = 2, .needs = CommandNeeds::BrowserView, .kind = CommandKind::App},
    {.id = "browser.reload", .label = "Reload", .group = kMenus, .menu = 8, .section = 2, .modes = 2, .needs = CommandNeeds::BrowserView, .kind = CommandKind::App},
    {.id = "browser.reload_hard", .label = "Reload Ignoring Cache", .group = kMenus, .menu = 8, .section = 2, .modes = 2, .needs = CommandNeeds::BrowserView, .kind = CommandKind::App},
    {.id = "browser.sign_in", .label = "Sign in to Marqueline's browser…", .group = kMenus, .menu = 8, .section = 2, .modes = 2, .kind = CommandKind::App},
    {.id = "optimize.fix_alt", .label = "Alt Text…", .phrases = kOptimizeFixAltPhrases, .group = kMenus, .menu = 9, .modes = 16, .kind = CommandKind::App},
    {.id = "optimize.fix_meta", .label = "Meta Description…", .phrases = kOptimizeFixMetaPhrases, .group = kMenus, .menu = 9, .modes = 16, .kind = CommandKind::App},
    {.id = "optimize.write_answer", .label = "Short Answer for AI…", .phrases = kOptimizeWriteAnswerPhrases, .group = kMenus, .menu = 9, .modes = 16, .kind = CommandKind::App},
    {.id = "optimize.fix_link", .label = "Link Text…", .phrases = kOptimizeFixLinkPhrases, .group = kMenus, .menu = 9, .modes = 16, .kind = CommandKind::App},
    {.id = "optimize.fix_all", .label = "Fix All with Claude", .phrases = kOptimizeFixAllPhrases, .group = kMenus, .menu = 10, .modes = 16, .kind = CommandKind::App},
    {.id = "optimize.rerun", .label = "Re-run Checks", .group = kMenus, .menu = 10, .modes = 16, .kind = CommandKind::App},
    {.id = "optimize.preview_search", .label = "Preview in Search", .group = kMenus, .menu = 10, .section = 1, .modes = 16, .kind = CommandKind::App},
    {.id = "optimize.preview_answer", .label = "Preview in an AI Answer", .group = kMenus, .menu = 10, .section = 1, .modes = 16, .kind = CommandKind::App},
    {.id = "app.mode", .label = "Switch Mode", .phrases = kAppModePhrases, .group = kMenus, .handler = cmds::switch_mode, .modes = 31, .kind = CommandKind::Interface},
    {.id = "mode.next", .label = "Next Mode", .shortcuts = kModeNextKeys, .group = kModes, .handler = cmds::next_mode, .modes = 31, .kind = CommandKind::Interface},
    {.id = "mode.previous", .label = "Previous Mode", .shortcuts = kModePreviousKeys, .group = kModes, .handler = cmds::previous_mode, .modes = 31, .kind = CommandKind::Interface},
};
// clang-format on

constexpr std::array<std::string_view, 15> kHidden{
    "file.open_recent",
    "file.duplicate_document",
    "file.version_history",
    "file.import_figma",
    "file.hand_to_agent",
    "help.connect_agent",
    "help.onboarding",
    "help.whats_new",
    "edit.find",
    "wrap.make",
    "wrap.release",
    "arrange.align_frame",
    "view.timeline",
    "view.hide_design_layer",
    "view.issues",
};

}  // namespace

std::vector<Command> command_table() {
  std::vector<Command> table;
  table.reserve(std::size(kEntries) + 4);
  std::array<std::uint16_t, 256> last_order{};
  for (Command entry : kEntries) {
    if (entry.menu != kNoMenu) entry.order = ++last_order[entry.menu];
    table.push_back(entry);
  }
  cmds::complete_path_commands(table);
  for (Command& entry : table) {
    for (std::string_view id : kHidden) {
      if (entry.id == id) entry.hidden = true;
    }
  }
  return table;
}

}  // namespace commands::registry
