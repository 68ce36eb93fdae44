#pragma once
// Tests only: a format file's field table to apply profiles to, and the
// engine probe's sample database on the real engine, given two profiles
// through the administrator's editing conversation.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/FormatFileTestSupport.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/LocalServer.h"
#include "Client/Program/Source/serverlink/ProfileRequests.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/secrets/PasswordKeys.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/ProbeLink.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane::profiletest {

using linktest::PumpUntil;

// The attribute words, rights and number of a format file, as the formats
// code keeps them.
class FieldTable final : public ProfileApplyTarget {
 public:
  explicit FieldTable(std::vector<std::uint16_t> words) : words(std::move(words)) {}
  int fieldCount() const override { return static_cast<int>(words.size()); }
  std::uint16_t attributeWord(int field) const override { return words[field]; }
  void setAttributeWord(int field, std::uint16_t word) override { words[field] = word; }
  void setRightsAndProfile(std::uint32_t r, std::int32_t number) override {
    rights = r;
    profile = number;
  }
  void rightsChanged() override { ++recomputed; }

  std::vector<std::uint16_t> words;
  std::uint32_t rights = 0;
  std::int32_t profile = -5;
  int recomputed = 0;
};

// A queue server signed on with the hello options and a format file opened
// on it whose open reply gives the profile count and default profile; what
// was sent is taken.
inline void OpenQueuedFormatFile(linktest::QueueServer** server, RFORMATFILE** file,
                                 std::uint32_t options, std::uint32_t profiles,
                                 std::int32_t defaultProfile) {
  *server = linktest::QueueServer::create();
  ASSERT_NE(*server, nullptr);
  (*server)->signOn(19, options);
  ASSERT_EQ(RFORMATFILE::openOnServer(file, *server, "/data/cards.fmt", nullptr, 0, false, nullptr,
                                      nullptr),
            S_OK);
  wire::FmtFileOpenReply reply;
  reply.conversation = (*file)->convId();
  reply.profileCount = profiles;
  reply.defaultProfile = defaultProfile;
  (*server)->dispatch(wire::BuildFmtFileOpenReply(reply, wire::S_FMTFILE_OPEN));
  (*server)->takeSent();
}

// A profile-list callback that keeps (number, name) pairs.
inline void RecordEntry(void* user, std::int16_t number, const char* name) {
  static_cast<std::vector<std::pair<int, std::string>>*>(user)->emplace_back(number, name);
}

// The engine probe's sample database, given two profiles through the
// administrator's editing conversation: 1 "Editor" (the default, password
// "opensesame", field 0 hidden and field 1 read only, rights 0x800) and 7
// "Guest" (password "guest").
class EngineProfiles : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = formattest::WriteSampleForEngine();

    RFORMATFILE* admin = open();
    ASSERT_NE(admin, nullptr);
    ASSERT_EQ(admin->profileCount(), 0u);
    REditProfileConv* edit = nullptr;
    ASSERT_EQ(admin->startProfileEditing(&edit, 0), kStatusOk);
    ASSERT_EQ(WaitForConversation(edit, nullptr), kStatusOk);
    saveProfile(edit, 1, "Editor", "opensesame", true, {2, 1});
    saveProfile(edit, 7, "Guest", "guest", false, {});
    // The saves have no reply. A list asked after them on the same link is
    // answered after they ran; a later link of its own could overtake them.
    std::vector<std::pair<int, std::string>> listed;
    ASSERT_NO_FATAL_FAILURE(listProfiles(admin, &listed));
    ASSERT_EQ(listed, (std::vector<std::pair<int, std::string>>{{1, "Editor"}, {7, "Guest"}}));
    edit->Release();
    admin->Release();
    file_ = open();
    ASSERT_NE(file_, nullptr);
  }
  void TearDown() override {
    if (file_ != nullptr) {
      formattest::ReleaseAndEndEngine(file_);
    }
  }

  // The file's profiles, listed through a conversation of the file's link.
  static void listProfiles(RFORMATFILE* file, std::vector<std::pair<int, std::string>>* entries) {
    RListProfiles* list = nullptr;
    ASSERT_EQ(file->requestProfileList(true, &list, RecordEntry, entries), kStatusOk);
    const Status waited = WaitForConversation(list, nullptr);
    list->Release();
    ASSERT_EQ(waited, kStatusOk);
  }

  RFORMATFILE* open() {
    RFORMATFILE* file = nullptr;
    const Status opened = OpenFormatFileSync(&file, (base_ + ".fmt").c_str(), nullptr, 0, false,
                                             nullptr, nullptr, nullptr);
    EXPECT_EQ(opened, kStatusOk);
    return file;
  }
  static void saveProfile(IRConv* edit, std::uint16_t number, const char* name,
                          const char* password, bool isDefault,
                          const std::vector<std::uint8_t>& restrictions) {
    std::uint8_t key[16];
    PasswordKeyFromText(key, password);
    const std::uint8_t noFormats[1] = {0};
    ProfileSaveData save;
    save.name = name;
    save.data = restrictions.data();
    save.dataLength = restrictions.size();
    save.textList = noFormats;
    save.textListLength = sizeof noFormats;
    save.value = 0x800 | 0x10000;  // may change the format file; listed
    save.key = key;
    ASSERT_EQ(SaveProfileCommand(edit, number, isDefault, save), 1);
  }

  std::string base_;
  RFORMATFILE* file_ = nullptr;
};

}  // namespace norvane::profiletest
