/*
 * Turns the validator definitions of a format file into rules per field, runs them on the record
 * being edited and decides whether a save may proceed. Building arranges a field's per-term
 * definitions in a grid that becomes one group rule, and gives the other definitions a rule each.
 * A run picks rules through small predicates, stores each outcome in its rule, and then looks for
 * the worst stored result. Entries point at the validator's own context_, so host, look-ups and
 * user names can change without a rebuild. Rules are built first, then the record is bound, then
 * the rules are reset for it.
 */
#include "Client/Program/Source/windows/RecordValidator.h"

#include <new>
#include <utility>

#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/frame/MacroTrustLevels.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/RecordConversation.h"
#include "Client/Program/Source/services/options/OptionsStore.h"
#include "Client/Program/Source/services/settings/UserInterfaceSettings.h"
#include "Client/Program/Source/windows/DatabaseTermLookups.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Client/Program/Source/windows/Picklists.h"
#include "Platform/ui/MessageBox.h"

namespace norvane::windows {
namespace {

// The three type bits are tested against a definition's options, while the picture and object
// masks below are tested against a field's attributes. The same bit, such as 0x80, therefore means
// different things in the two sets.
constexpr std::uint16_t kTypeWords = 0x20;
constexpr std::uint16_t kTypeNumbers = 0x40;
constexpr std::uint16_t kTypeDates = 0x80;
constexpr std::uint16_t kPictureField = 0x480;
constexpr std::uint16_t kObjectField = 0xA0;
// Columns of the grid. Once fillGrid has folded a row, the last column is filled only when the
// other two are empty.
constexpr int kColumnNotIndexed = 0;
constexpr int kColumnIndexed = 1;
constexpr int kColumnAll = 2;

using Grid = ValidatorDefinition* [kTermGroupRows][kTermGroupColumns];

// The grid row of a per-term kind, -1 for the others.
int gridRow(int kind) {
  switch (kind) {
    case kValidateWords:
      return 0;
    case kValidateNumbers:
      return 1;
    case kValidateDates:
      return 2;
    case kValidateTermLength:
      return 3;
    case kValidateUniqueTerm:
      return 4;
    default:
      return -1;
  }
}

// A scope with both bits set, or with neither, lands in the column for all terms.
int scopeColumn(std::uint16_t options) {
  const std::uint16_t scope = options & kScopeMask;
  return scope == kScopeUnindexed ? kColumnNotIndexed
         : scope == kScopeIndexed ? kColumnIndexed
                                  : kColumnAll;
}

void releaseGrid(Grid& grid) {
  for (auto& row : grid) {
    for (ValidatorDefinition*& cell : row) {
      if (cell != nullptr) cell->release();
      // Nulling the cell makes a second release of the same grid harmless.
      cell = nullptr;
    }
  }
}

// Puts a definition into a cell: the first as it is, a later one merged
// into a copy of what is there, so that a value passes the cell when any
// list of its chain takes it. False when memory runs out.
bool combineInto(ValidatorDefinition*& cell, ValidatorDefinition* definition) {
  if (cell == nullptr) {
    // Each filled cell owns one reference, which releaseGrid gives back.
    definition->addRef();
    cell = definition;
    return true;
  }
  // The definition in the cell may be the format file's own, so the merge goes into a clone. The
  // old cell is let go only after the merge worked, which leaves it intact on failure.
  ValidatorDefinition* copy = cell->clone();
  if (copy == nullptr) return false;
  // Kinds that do not chain keep the first definition of the cell.
  if (copy->canChain() && copy->merge(*definition) == 0) {
    copy->release();
    return false;
  }
  cell->release();
  cell = copy;
  return true;
}

// "Disallow types" takes the cells of the rows its classes name.
void applyDisallow(Grid& grid, ValidatorDefinition* definition) {
  const std::uint16_t options = definition->options();
  // The order matches rows 0 to 2 of gridRow. Options with 0x60 and the indexed scope, for
  // example, take column 1 of the words and numbers rows and leave the dates row alone.
  const std::uint16_t types[3] = {kTypeWords, kTypeNumbers, kTypeDates};
  const std::uint16_t scope = options & kScopeMask;
  if (scope == 0) return;
  for (int row = 0; row < 3; ++row) {
    if ((options & types[row]) == 0) continue;
    int column = kColumnAll;
    if (scope == kScopeIndexed) {
      column = kColumnIndexed;
    } else if (scope == kScopeUnindexed) {
      column = kColumnNotIndexed;
    } else {
      // With both scopes named the whole row is emptied first, so the definition stands alone in
      // the column for all terms.
      for (ValidatorDefinition*& cell : grid[row]) {
        if (cell != nullptr) cell->release();
        cell = nullptr;
      }
    }
    // The definition replaces what the cell held instead of merging with it, so of two such
    // definitions for one cell the later one stays.
    if (grid[row][column] != nullptr) grid[row][column]->release();
    definition->addRef();
    grid[row][column] = definition;
  }
}

// The grid of a field's per-term definitions (steps 1 to 3 of building).
bool fillGrid(Grid& grid, const std::vector<ValidatorDefinition*>& definitions) {
  for (ValidatorDefinition* definition : definitions) {
    const int row = gridRow(definition->kind());
    if (row < 0) continue;
    // Uniqueness goes to the indexed column whatever scope its options name.
    const int column = definition->kind() == kValidateUniqueTerm
                           ? kColumnIndexed
                           : scopeColumn(definition->options());
    if (!combineInto(grid[row][column], definition)) return false;
  }
  // A definition for all terms beside one for indexed or other terms joins
  // both of those.
  for (auto& row : grid) {
    ValidatorDefinition*& all = row[kColumnAll];
    if (all == nullptr || (row[kColumnNotIndexed] == nullptr && row[kColumnIndexed] == nullptr)) {
      continue;
    }
    // With A for all terms and B for indexed ones, the first column receives A itself, the second
    // a copy of B merged with A, and the last is emptied. For a kind that does not chain, B stays
    // as it was.
    for (int column : {kColumnNotIndexed, kColumnIndexed}) {
      if (!combineInto(row[column], all)) return false;
    }
    all->release();
    all = nullptr;
  }
  // Runs last because it overwrites cells: done earlier, its definitions would be merged with the
  // per-term ones instead of displacing them.
  for (ValidatorDefinition* definition : definitions) {
    if (definition->kind() == kValidateDisallowTypes) applyDisallow(grid, definition);
  }
  return true;
}

bool isGroupedKind(int kind) { return gridRow(kind) >= 0 || kind == kValidateDisallowTypes; }

// The entry of one field, or null when memory runs out.
FieldValidationEntry* buildEntry(formats::FormatFile* file, int field,
                                 const std::vector<ValidatorDefinition*>& definitions,
                                 ValidationContext* context) {
  // The entry keeps plain pointers to the file and the context, so both have to outlive it.
  auto* entry = new (std::nothrow) FieldValidationEntry;
  if (entry == nullptr) return nullptr;
  entry->field = field;
  entry->context = context;
  entry->words.setFormatFile(file);
  Grid grid = {};
  bool ok = fillGrid(grid, definitions);
  bool occupied = false;
  for (auto& row : grid) {
    for (ValidatorDefinition* cell : row) occupied = occupied || cell != nullptr;
  }
  // A field with no per-term definition gets no group rule. The group goes in first, so among
  // equally bad results firstWorst reports it before the field's other rules.
  if (ok && occupied) {
    ValidationRule* group = CreateTermCheckGroup(grid, entry);
    ok = group != nullptr;
    if (ok) entry->rules.push_back(group);
  }
  // Reached on success and failure alike, since a fillGrid that stopped halfway still leaves
  // references in the cells.
  releaseGrid(grid);
  for (ValidatorDefinition* definition : definitions) {
    if (!ok) break;
    // These kinds are already covered by the group; a rule of their own would check them twice.
    if (isGroupedKind(definition->kind())) continue;
    ValidationRule* rule = CreateValidationRule(definition, entry);
    ok = rule != nullptr;
    if (ok) entry->rules.push_back(rule);
  }
  if (!ok) {
    delete entry;
    return nullptr;
  }
  for (ValidationRule* rule : entry->rules) {
    if (rule->kind() != kValidateUnindex && rule->enumPicklist(nullptr) == 1) {
      entry->hasPicklist = true;
    }
  }
  return entry;
}

// Protected fields and the key field get no rules. The picture and object masks need both of their
// bits: attributes with 0x80 alone pass, while 0x480 or 0xA0 are turned away.
bool isValidatedField(const formats::FormatFile& file, int field) {
  const std::uint16_t attributes = file.attributes(field);
  if ((attributes & formats::kFieldProtected) != 0) return false;
  if (field == file.keyField()) return false;
  if ((attributes & kPictureField) == kPictureField) return false;
  return (attributes & kObjectField) != kObjectField;
}

// Asks for the kind only, so default text rules run on every checkField, due or not.
bool isDefaultText(ValidationRule* rule) { return rule->kind() == kValidateDefaultEntry; }
// An override does not hold these rules back, unlike the predicates built on
// isDueUnlessOverridden.
bool isDueTextChange(ValidationRule* rule) {
  const int kind = rule->kind();
  return (kind == kValidateIndex || kind == kValidateUnindex || kind == kValidateReformatDate ||
          kind == kValidateChangeCase) &&
         (rule->flags() & kRuleNeedsCheck) != 0;
}
bool isDueUnlessOverridden(ValidationRule* rule) {
  return (rule->flags() & kRuleNeedsCheck) != 0 && rule->getOverride() != kOverridden;
}
bool isDueGroupOrExistence(ValidationRule* rule) {
  // A uniqueness rule is chosen even when it is not marked due or is overridden.
  if (rule->kind() == kValidateUniqueTerm) return true;
  return rule->kind() == kTermCheckGroupKind && isDueUnlessOverridden(rule);
}
bool isDueWhileTyping(ValidationRule* rule) {
  return rule->checkWhileTyping() != 0 && isDueUnlessOverridden(rule);
}

}  // namespace

RecordValidator::~RecordValidator() {
  // The host's Validation window shows the rules: it goes first.
  context_.host = nullptr;
  ownedHost_.reset();
  // Entries hold pointers into the format file, so they go before the references to record and
  // file are given up.
  releaseEntries(&entries_);
  if (record_ != nullptr) selection::RECHDR::release(record_);
  if (formatFile_ != nullptr) formats::FormatFile::release(formatFile_);
}

void RecordValidator::releaseEntries(std::vector<FieldValidationEntry*>* entries) {
  for (FieldValidationEntry* entry : *entries) delete entry;
  entries->clear();
}

void RecordValidator::setTrustLevel(int level) {
  context_.placeholders.trusted = level >= kTrustCompletelyTrusted;
}

void RecordValidator::setUserNames(const char* shortName, const char* longName) {
  context_.placeholders.shortUserName = shortName != nullptr ? shortName : "";
  context_.placeholders.longUserName = longName != nullptr ? longName : "";
}

// Builds all entries aside and swaps them in only when every one succeeded; a failure returns 0
// with the old entries, file and generation still matching each other. A null file, or the same
// file with an unchanged serial, returns 1 and leaves everything as it is.
int RecordValidator::build(formats::FormatFile* file) {
  if (file == nullptr) return 1;
  if (built_ && file == formatFile_ && file->serial() == generation_) return 1;
  std::vector<FieldValidationEntry*> fresh;
  // Entries follow the file's field order, which also decides which field firstWorst reports when
  // results are equal.
  for (const std::int16_t field : file->fieldOrder()) {
    if (!isValidatedField(*file, field)) continue;
    std::vector<ValidatorDefinition*> definitions;
    for (ValidatorDefinition* definition : file->validators()) {
      // A later version's kinds do nothing here.
      if (definition == nullptr || definition->field() != field || !definition->known()) continue;
      // Held only while the entry is built; the references are dropped below whether or not that
      // worked.
      definition->addRef();
      definitions.push_back(definition);
    }
    if (definitions.empty()) continue;
    FieldValidationEntry* entry = buildEntry(file, field, definitions, &context_);
    for (ValidatorDefinition* definition : definitions) definition->release();
    if (entry == nullptr) {
      releaseEntries(&fresh);
      return 0;
    }
    fresh.push_back(entry);
  }
  releaseEntries(&entries_);
  entries_.swap(fresh);
  // The new reference is taken before the old one is released, because a changed serial can come
  // with the very same file.
  file->addRef();
  if (formatFile_ != nullptr) formats::FormatFile::release(formatFile_);
  formatFile_ = file;
  generation_ = file->serial();
  built_ = true;
  // The selection pointed at a rule of the entries just released.
  selected_ = nullptr;
  context_.lists.rules = std::as_const(*file).termRules();
  context_.lists.namedLists = &file->namedLists();
  if (context_.placeholders.machineName.empty()) {
    const char* machine = GetMachineName();
    context_.placeholders.machineName = machine != nullptr ? machine : "";
  }
  return 1;
}

void RecordValidator::setRecord(selection::RECHDR* record) {
  // Adding before releasing keeps the record alive when the same one is passed again.
  if (record != nullptr) selection::RECHDR::addRef(record);
  if (record_ != nullptr) selection::RECHDR::release(record_);
  record_ = record;
  // Drops the words of the former record; loadWords fetches the new ones before the next run.
  for (FieldValidationEntry* entry : entries_) entry->words.loadText(nullptr, false, -1);
}

void RecordValidator::resetAll(bool newRecord) {
  saveAnyway_ = false;
  savingAsNew_ = false;
  // An existing record is excluded by its number, 0 included; a new or missing one gives -1. This
  // reads record_, so setRecord has to come before resetAll.
  context_.lists.excludedRecord =
      !newRecord && record_ != nullptr && record_->recordNumber >= 0 ? record_->recordNumber : -1;
  for (FieldValidationEntry* entry : entries_) {
    entry->changedInRecord = false;
    for (ValidationRule* rule : entry->rules) rule->reset(newRecord);
  }
  selected_ = nullptr;
  beeped_ = false;
}

void RecordValidator::clearOverrides() {
  for (FieldValidationEntry* entry : entries_) {
    for (ValidationRule* rule : entry->rules) rule->clearOverride();
  }
}

FieldValidationEntry* RecordValidator::entry(int field) const {
  for (FieldValidationEntry* entry : entries_) {
    if (entry->field == field) return entry;
  }
  return nullptr;
}

bool RecordValidator::hasPicklist(int field) const {
  const FieldValidationEntry* found = entry(field);
  return found != nullptr && found->hasPicklist;
}

void RecordValidator::fieldChanged(int field) {
  FieldValidationEntry* changed = entry(field);
  if (changed == nullptr) return;
  // A change that arrives while the entry's own rules run is only counted, so it cannot throw away
  // the words in use or make the running rules due again. checkBeforeSave later turns the count
  // into due rules.
  if (changed->nesting > 0) {
    ++changed->changesWhileNested;
    return;
  }
  changed->words.forget(field);
  changed->changedInRecord = true;
  for (ValidationRule* rule : changed->rules) rule->markDirty();
}

// The record's own text is preferred; the host's edit text serves only when there is no record,
// and without either the words are loaded from null.
void RecordValidator::loadWords(FieldValidationEntry* entry) {
  RRecord* record = record_ != nullptr ? record_->record() : nullptr;
  if (record != nullptr) {
    entry->words.load(record, entry->field);
    return;
  }
  ValidationHost* host = context_.host;
  entry->words.loadText(host != nullptr ? host->fieldText(entry->field) : nullptr,
                        host != nullptr && host->fieldTextUnicode(), entry->field);
}

void RecordValidator::run(ValidationRule* rule) { rule->recordOutcome(rule->check()); }

void RecordValidator::runDue(FieldValidationEntry* entry, bool (*chosen)(ValidationRule*)) {
  // Each rule is tested just before its turn, so the predicate sees what earlier rules of the same
  // pass have done.
  for (ValidationRule* rule : entry->rules) {
    if (chosen(rule)) run(rule);
  }
}

// Does nothing unless the rules changed the text. The cells then go to the record's field, if it
// can be fetched, and to the host in any case, so that the window shows what the record holds.
void RecordValidator::giveBackText(FieldValidationEntry* entry) {
  if (entry->words.takeChanged(entry->field) == 0) return;
  const TextCell* cells = nullptr;
  std::int32_t count = 0;
  if (entry->words.cells(&cells, &count) == 0) return;
  RRecord* record = record_ != nullptr ? record_->record() : nullptr;
  AttributedText* text = nullptr;
  if (record != nullptr &&
      record->getFieldValue(&text, static_cast<std::uint16_t>(entry->field)) == kStatusOk &&
      text != nullptr) {
    text->setCells(cells, count);
  }
  if (context_.host != nullptr) context_.host->takeFieldText(entry->field, cells, count);
}

ValidationRule* RecordValidator::firstWorst(FieldValidationEntry* only) const {
  ValidationRule* worst = nullptr;
  for (FieldValidationEntry* entry : entries_) {
    if (only != nullptr && entry != only) continue;
    for (ValidationRule* rule : entry->rules) {
      // The comparison is strict and starts from 0: passing rules are not picked, and results of
      // 1, 2 and 2 yield the first rule with 2. Null means that nothing failed.
      if (rule->effectiveResult() > (worst != nullptr ? worst->effectiveResult() : 0)) {
        worst = rule;
      }
    }
  }
  return worst;
}

void RecordValidator::selectFailing(FieldValidationEntry* only) {
  ValidationRule* failing = firstWorst(only);
  if (failing != nullptr) selected_ = failing;
}

int RecordValidator::worstResult() const {
  const ValidationRule* worst = firstWorst(nullptr);
  return worst != nullptr ? worst->effectiveResult() : kRulePassed;
}

// Runs the rules in four passes, those that fill in or change text before those that judge it, so
// the checks see the final text. The returned result comes from the stored outcomes of all the
// field's rules, so a rule that was not due still counts with its earlier result.
int RecordValidator::checkField(int field) {
  FieldValidationEntry* checked = entry(field);
  if (checked == nullptr) return kRulePassed;
  loadWords(checked);
  // From here until the count drops again, fieldChanged for this field only counts.
  ++checked->nesting;
  checked->words.setHeld(true);
  for (ValidationRule* rule : checked->rules) rule->setFlags(rule->flags() | kRuleVisited);
  runDue(checked, isDefaultText);
  runDue(checked, isDueTextChange);
  runDue(checked, isDueGroupOrExistence);
  runDue(checked, isDueWhileTyping);
  // The edit window takes the rules' text while the entry is nested, so
  // the change it reports back is only counted.
  giveBackText(checked);
  checked->words.setHeld(false);
  --checked->nesting;
  ValidationRule* failing = firstWorst(checked);
  if (failing != nullptr) {
    selected_ = failing;
    // One beep serves a whole run of failures. If two fields fail, only the first one beeps, and
    // correcting one of them does not rearm the beep; that takes a moment when no rule of any
    // field fails.
    if (!beeped_) {
      beeped_ = true;
      if (context_.host != nullptr) {
        context_.host->beep(kMbIconExclamation);
      } else {
        MessageBeep(kMbIconExclamation);
      }
    }
  } else if (worstResult() == kRulePassed) {
    beeped_ = false;
  }
  return failing != nullptr ? failing->effectiveResult() : kRulePassed;
}

bool RecordValidator::validationDisabled() const {
  return GetDisableValidation() != 0 && formatFile_ != nullptr &&
         (formatFile_->flags() & kFormatFileValidationOptional) != 0;
}

// Checks every entry and either lets the save through or beeps, shows the Validation window and
// refuses. Default text and text-changing rules run only for the current field, through
// checkField; the loop over all entries just judges.
HRESULT RecordValidator::checkBeforeSave(int saveCommand, bool asNew) {
  // Taken and cleared before any return, so the permission cannot carry over to a later save.
  // saveAnyway_, in contrast, lasts until resetAll or its setter clears it.
  const bool acceptWarnings = acceptWarnings_;
  acceptWarnings_ = false;
  if (validationDisabled() || saveAnyway_) return S_OK;
  // Switching between saving in place and saving as new changes the excluded record, so outcomes
  // that depend on the database no longer hold and those rules become due again.
  if (asNew != savingAsNew_) {
    savingAsNew_ = asNew;
    for (FieldValidationEntry* entry : entries_) {
      for (ValidationRule* rule : entry->rules) {
        if (rule->dependsOnDatabase() != 0) rule->markDirty();
      }
    }
  }
  context_.lists.excludedRecord =
      !asNew && record_ != nullptr && record_->recordNumber >= 0 ? record_->recordNumber : -1;
  saveCommand_ = saveCommand;
  const bool beepedBefore = beeped_;
  // The current field's own beep is the save's to give.
  if (context_.host != nullptr && context_.host->currentField() >= 0) {
    // Pretending to have beeped silences checkField; the former state is put back afterwards,
    // whatever checkField made of it.
    beeped_ = true;
    (void)checkField(context_.host->currentField());
    beeped_ = beepedBefore;
  }
  // Has to follow checkField, which may itself add nested changes. Their rules become due in time
  // for the loop below.
  for (FieldValidationEntry* entry : entries_) {
    if (entry->changesWhileNested == 0) continue;
    entry->changesWhileNested = 0;
    entry->words.forget(entry->field);
    for (ValidationRule* rule : entry->rules) rule->markDirty();
  }
  for (FieldValidationEntry* entry : entries_) {
    loadWords(entry);
    ++entry->nesting;
    runDue(entry, isDueGroupOrExistence);
    runDue(entry, isDueWhileTyping);
    --entry->nesting;
  }
  selectFailing(nullptr);
  const int worst = worstResult();
  // Accepting warnings helps only when nothing worse than a warning was found.
  if (worst == kRulePassed || (worst == kRuleWarning && acceptWarnings)) return S_OK;
  const std::uint32_t beep = worst == kRuleWarning ? kMbIconQuestion : kMbIconExclamation;
  if (context_.host != nullptr) {
    context_.host->beep(beep);
  } else {
    MessageBeep(beep);
  }
  shownBySave_ = true;
  // The window offers to save only when warnings are all that stands in the way.
  showWindow(worst == kRuleWarning);
  return kHresultValidationFailed;
}

int RecordValidator::addPicklistMenuItems(MenuHandle menu, int field, GdiHandle checkMark) {
  // Emptied before the early return, so commands left from an earlier menu no longer match a
  // value.
  picklistMenuValues_.clear();
  FieldValidationEntry* found = entry(field);
  if (found == nullptr || !found->hasPicklist) return 0;
  picklistMenuValues_ =
      InsertPicklistMenuItems(menu, CollectPicklistItems(found), GetPickListMenuItems(), checkMark);
  return static_cast<int>(picklistMenuValues_.size());
}

bool RecordValidator::runPicklistCommand(std::uint32_t command) {
  // The lower bound is tested first because the subtraction is unsigned and would wrap. With three
  // values, base + 2 picks the last and base + 3 is refused.
  if (command < kPicklistCommandBase ||
      command - kPicklistCommandBase >= picklistMenuValues_.size()) {
    return false;
  }
  // A copy, so the text stays valid even if the insertion leads to the menu values being refilled.
  const std::u16string value = picklistMenuValues_[command - kPicklistCommandBase];
  if (context_.host == nullptr || !context_.host->insertAtCaret(value)) {
    if (context_.host != nullptr) context_.host->beep(kMbIconExclamation);
  }
  // The command counts as handled even when the insertion failed and only a beep came of it.
  return true;
}

void RecordValidator::markAllForRecheck() {
  for (FieldValidationEntry* entry : entries_) {
    for (ValidationRule* rule : entry->rules) {
      // Rules already checked keep their outcome here, whereas markAllDue makes those due again as
      // well. No rule is run by either method.
      if ((rule->flags() & (kRuleNeedsCheck | kRuleChecked)) == 0) rule->markDirty();
    }
  }
  shownBySave_ = false;
  // Judged by the stored results, before the rules just marked have been run.
  showWindow(worstResult() <= kRuleWarning);
}

void RecordValidator::markAllDue() {
  for (FieldValidationEntry* entry : entries_) {
    for (ValidationRule* rule : entry->rules) {
      if ((rule->flags() & kRuleNeedsCheck) == 0) rule->markDirty();
    }
  }
}

void RecordValidator::showWindow(bool saveEnabled) {
  if (context_.host != nullptr) context_.host->showValidationWindow(saveEnabled);
}

void DeleteRecordValidator(RecordValidator* validator) { delete validator; }

RecordValidator* PerWindow::validator() {
  // Created on first use. After a failed allocation the caller gets null, and the next call tries
  // again.
  if (validator_ == nullptr) validator_ = new (std::nothrow) RecordValidator;
  return validator_;
}

int EnterEditModeValidation(PerWindow* window) {
  RecordValidator* validator = window != nullptr ? window->validator() : nullptr;
  // The cast also yields null when the window's file is of another type, and the function then
  // returns 0.
  auto* file = window != nullptr ? dynamic_cast<formats::FormatFile*>(window->formatFile) : nullptr;
  if (validator == nullptr || file == nullptr) return 0;
  validator->setTrustLevel(window->format != nullptr ? window->format->getTrustLevel()
                                                     : kTrustCompletelyTrusted);
  RFORMATFILE* conversation = file->conversation();
  if (conversation != nullptr) {
    validator->setUserNames(conversation->shortUserName(), conversation->longUserName());
  }
  const char* path = window->database != nullptr && window->database->conversation != nullptr
                         ? window->database->conversation->path()
                         : "";
  // Trust level, names and look-ups are set before build, yet they also take effect when build
  // finds the file unchanged, since the existing entries read the same context.
  validator->adoptLookups(std::make_unique<DatabaseTermLookups>(path));
  const int built = validator->build(file);
  // Needed because build may keep the existing rules, with the overrides of the previous edit
  // session still on them.
  validator->clearOverrides();
  return built;
}

void StartRecordValidation(PerWindow* window, selection::RECHDR* record, bool newRecord) {
  RecordValidator* validator = window != nullptr ? window->validator() : nullptr;
  if (validator == nullptr) return;
  validator->setRecord(record);
  validator->resetAll(newRecord);
}

}  // namespace norvane::windows
