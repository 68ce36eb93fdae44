/*
 * Gives tests a fixture that opens the sample and reaches its active record through the automation
 * objects. Loading fields, fetching field data, locking and saving can finish later, so each
 * helper starts the work, pumps messages until an event is set, then asks again for the outcome.
 * SetUp must have succeeded before a test calls item(), startEdit() or save().
 */
#pragma once
// Tests only: the Record object of the current record of the sample's
// record window, with its Fields collection loaded, and the field objects
// and edits the field and picture roads work with.

#include <gtest/gtest.h>

#include "Client/Program/Source/automation/SFields.h"
#include "Client/Program/Source/automation/SRecord.h"
#include "Client/Program/Source/program/ClientOpenRoadTestSupport.h"
#include "Platform/com/Variant.h"

namespace norvane::windows {

class ActiveRecordOnSample : public ClientOnSample {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ClientOnSample::SetUp();
    window_ = open();
    ASSERT_NE(window_, nullptr);
    automation::Record* record = nullptr;
    ASSERT_EQ(window_->windowObject().get_ActiveRecord(&record), S_OK);
    record_ = static_cast<automation::SRecord*>(record);
    std::int32_t evid = 0;
    // A pending load hands back an event id instead of the fields; once that event is set, the
    // same call must return S_OK and fill fields_.
    const HRESULT loaded = record_->LoadFields(&evid, &fields_);
    if (loaded == COMMAND_PENDING) {
      ASSERT_TRUE(PumpUntil([&] { return EventOfHandle(EventHandle(evid))->isSet(); }));
      (void)CloseHandle(EventHandle(evid));
      ASSERT_EQ(record_->LoadFields(&evid, &fields_), S_OK);
    } else {
      ASSERT_EQ(loaded, S_OK);
    }
    ASSERT_NE(fields_, nullptr);
  }
  void TearDown() override {
    // The null checks matter because TearDown also runs after a failed assertion has cut SetUp
    // short.
    if (fields_ != nullptr) fields_->Release();
    if (record_ != nullptr) record_->Release();
    ClientOnSample::TearDown();
    CoUninitialize();
  }

  // The field object of the index (taken over), with its data in.
  automation::SField* item(VARIANT index) {
    automation::field* made = nullptr;
    const HRESULT hr = fields_->get_Item(index, &made);
    // Clears the caller's variant, so a string passed as index must not be freed again.
    VariantClear(&index);
    EXPECT_EQ(hr, S_OK);
    if (made == nullptr) return nullptr;
    auto* field = static_cast<automation::SField*>(made);
    TestEvent arrived;
    const HRESULT waited = field->StartWait(arrived.id());
    if (waited == S_FALSE) {
      EXPECT_TRUE(PumpUntil([&] { return arrived.isSet(); }));
      EXPECT_EQ(field->StartWait(arrived.id()), S_OK);
    } else {
      EXPECT_EQ(waited, S_OK);
    }
    // The reference is not released here; it passes to the caller.
    return field;
  }
  // The record's own edit, its lock granted.
  void startEdit() {
    TestEvent locked;
    automation::INorvaneWaitForSTA* waiter = nullptr;
    ASSERT_EQ(record_->performEdit(VARIANT_FALSE, locked.id(), &waiter), COMMAND_PENDING);
    ASSERT_TRUE(PumpUntil([&] { return locked.isSet(); }));
    BSTR ignored = nullptr;
    // The HRESULT carries the outcome; the text is only freed.
    EXPECT_EQ(waiter->get_Text(&ignored), S_OK);
    SysFreeString(ignored);
    waiter->Release();
  }
  void save() {
    TestEvent saved;
    automation::INorvaneWaitForSTA* waiter = nullptr;
    // Accepts any success code, whereas startEdit() insists on COMMAND_PENDING.
    ASSERT_TRUE(SUCCEEDED(record_->performSave(saved.id(), &waiter)));
    ASSERT_NE(waiter, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return saved.isSet(); }));
    BSTR ignored = nullptr;
    EXPECT_EQ(waiter->get_Text(&ignored), S_OK);
    SysFreeString(ignored);
    waiter->Release();
  }

  // As a member, it outlasts both SetUp and TearDown.
  ScopedNeighbour<AutomationServices> objectModel_{&ObjectModel()};
  PerWindow* window_ = nullptr;
  automation::SRecord* record_ = nullptr;
  automation::fields* fields_ = nullptr;
};

}  // namespace norvane::windows
