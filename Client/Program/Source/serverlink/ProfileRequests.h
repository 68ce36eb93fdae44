#pragma once
// The requests about the user profiles of an open format file: loading one
// with its password key (RPROFILE_LOAD asks the server; RPROFILE_BUILTIN
// answers from the profile the format file already holds), listing them,
// reading one in full, and the administrator's editing conversation with
// its save and delete commands. All run on the format-file conversation's
// server and name the file by its conversation number; each holds a
// reference on the format-file conversation until it is destroyed.
//
// The password key itself never goes out: it is scrambled with a fresh
// salt (ScramblePasswordKey) and the copy is wiped once it is sent.
//
// UI thread only.

#include <cstddef>
#include <cstdint>

#include "Client/Program/Source/serverlink/Conversation.h"
#include "Client/Program/Source/serverlink/FormatFileHolders.h"
#include "Client/Program/Source/serverlink/PasswordChallenge.h"
#include "Client/Program/Source/serverlink/Sinks.h"
#include "Engine/storage/shared/Status.h"
#include "Platform/core/Ref.h"

namespace norvane {

class RFORMATFILE;

// The status of a load the server refused, or whose S_PROFILE was damaged.
inline constexpr Status kStatusProfileRefused{17};

// The rights rule applied to every rights word received: a word with bit
// 17 is used unchanged; otherwise bit 11 adds bits 19 to 21, and bits 17
// and 18 are added.
std::uint32_t NormaliseProfileRights(std::uint32_t rights);

// A profile load: what it found and the key it was made with. The two
// concrete loads keep the same state, so it lives here.
class ProfileConversation : public IRConv {
 public:
  // True when the password key was right for the profile.
  virtual bool passwordAccepted() const { return accepted_; }
  // Copies the loaded profile's name with its zero; its length, or 0 when
  // the name and its zero do not fit.
  virtual std::size_t copyProfileName(char* buffer, std::size_t size) const;
  // Moves the loaded record into the target.
  virtual void takeRecord(ProfileRecord& target) { target.moveFrom(record_); }
  // Tells the server that the profile is now in use; 0 or an error code.
  [[nodiscard]] virtual Status makeCurrent() = 0;
  // The password key the profile was loaded with.
  virtual void getKey(std::uint8_t out[16]) const;

  // The profile number: the requested one until the server names it.
  std::int16_t profileNumber() const { return number_; }
  const ProfileRecord& record() const { return record_; }
  RFORMATFILE* formatFile() const { return formatFile_.get(); }

 protected:
  ProfileConversation(RFORMATFILE* formatFile, const char* traceName, std::int16_t number,
                      const std::uint8_t key[16]);
  ~ProfileConversation() override;

  std::int16_t number_;
  std::uint8_t key_[16] = {};
  ProfileRecord record_;
  bool accepted_ = false;
  Ref<RFORMATFILE> formatFile_;
};

// Asks the server with C_PROFILE_LOAD; status 1 after sending, 2 once
// S_PROFILE filled the record (a wrong password does not fail it: the
// accepted flag stays clear), (17 << 16) | 3 for a refusal or a damaged
// S_PROFILE, (error << 16) | 3 for S_FAIL.
class RPROFILE_LOAD final : public ProfileConversation {
 public:
  // Null when memory runs out; otherwise sent (or failed with 243).
  static RPROFILE_LOAD* start(RFORMATFILE* formatFile, std::int16_t number, const char* name,
                              const std::uint8_t key[16]);

  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  const char* name() const override { return "RPROFILE_LOAD"; }
  // Sends C_PROFILE_MAKE_CURRENT, a final message; 0 or 242.
  [[nodiscard]] Status makeCurrent() override;

 private:
  using ProfileConversation::ProfileConversation;
  void send(const char* profileName);
  void onProfile(const wire::MessageReader& message);
  void onChallenge(const wire::MessageReader& message);

  PasswordChallengeOwner challenge_;
};

// Answers from the format file's current profile without a message: done
// (status 2) when made; accepted when the key equals the one the current
// profile was loaded with.
class RPROFILE_BUILTIN final : public ProfileConversation {
 public:
  static RPROFILE_BUILTIN* create(RFORMATFILE* formatFile, const std::uint8_t key[16]);

  void onMessage(std::uint16_t, const wire::MessageReader&) override {}
  const char* name() const override { return "RPROFILE_BUILTIN"; }
  [[nodiscard]] Status makeCurrent() override { return kStatusOk; }

 private:
  using ProfileConversation::ProfileConversation;
};

// The callback of a profile list: (user data, number, name) per profile.
using ProfileListFunction = void (*)(void* user, std::int16_t number, const char* name);

// C_PROFILE_LIST: the callback hears every profile of each S_LIST; S_END
// gives status 2, S_FAIL (error << 16) | 3.
class RListProfiles final : public IRConv {
 public:
  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  const char* name() const override { return "RListProfiles"; }

 private:
  friend class RFORMATFILE;
  RListProfiles(RFORMATFILE* formatFile, ProfileListFunction function, void* user);
  ~RListProfiles() override;

  Ref<RFORMATFILE> formatFile_;
  ProfileListFunction function_;
  void* user_;
};

// What RLoadFullProfile hands on of S_PROFILE_GET: the seven parts (null
// with length 0 where the reply's count does not reach), the rights word
// after the rights rule and the two flags.
class ProfilePartsSink : public RefCountedSink {
 public:
  struct Part {
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
  };
  virtual void receive(const Part parts[7], std::uint32_t rights, bool flag0, bool flag1) = 0;
};

// C_PROFILE_GET: S_PROFILE_GET goes to the sink (when set), then status 2.
class RLoadFullProfile final : public IRConv {
 public:
  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  const char* name() const override { return "RLoadFullProfile"; }

 private:
  friend class RFORMATFILE;
  RLoadFullProfile(RFORMATFILE* formatFile, ProfilePartsSink* sink);
  ~RLoadFullProfile() override;

  Ref<RFORMATFILE> formatFile_;
  Ref<ProfilePartsSink> sink_;
};

// C_PROFILE_START_EDITING: the conversation the profile editor saves and
// deletes on; status 2 on S_PROFILE_START_EDITING.
class REditProfileConv final : public IRConv {
 public:
  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  const char* name() const override { return "REditProfileConv"; }

 private:
  friend class RFORMATFILE;
  explicit REditProfileConv(RFORMATFILE* formatFile);
  ~REditProfileConv() override;

  Ref<RFORMATFILE> formatFile_;
};

// What a profile save carries beside the number: the caller's data (the
// field restrictions), the text list (zero-terminated texts ending with an
// empty one; null: none), the caller's value and the four texts (null: the
// empty text), and the new password key (null: the password is kept).
struct ProfileSaveData {
  const char* name = nullptr;
  const std::uint8_t* data = nullptr;
  std::size_t dataLength = 0;
  const std::uint8_t* textList = nullptr;
  std::size_t textListLength = 0;
  std::uint32_t value = 0;
  const char* texts[4] = {};
  const std::uint8_t* key = nullptr;
};

// Sends C_PROFILE_SAVE on the editing conversation; isCurrent makes the
// profile the format file's default. 1 when queued, else 0.
int SaveProfileCommand(IRConv* conversation, std::uint16_t number, bool isCurrent,
                       const ProfileSaveData& save);
// Sends C_PROFILE_DELETE on the editing conversation; 0 or 242.
[[nodiscard]] Status DeleteProfileCommand(IRConv* conversation, std::int16_t number);

// What a profile is applied to: the field attribute words, the rights word
// and the profile number of the open format file (the formats code's
// object implements it).
class ProfileApplyTarget {
 public:
  virtual int fieldCount() const = 0;
  virtual std::uint16_t attributeWord(int field) const = 0;
  virtual void setAttributeWord(int field, std::uint16_t word) = 0;
  virtual void setRightsAndProfile(std::uint32_t rights, std::int32_t profileNumber) = 0;
  // Recomputes what depends on the rights.
  virtual void rightsChanged() = 0;

 protected:
  ~ProfileApplyTarget() = default;
};

// Field attribute bits a profile sets: hidden (restriction bit 1) and read
// only (restriction bit 0).
inline constexpr std::uint16_t kAttributeProfileHidden = 0x08;
inline constexpr std::uint16_t kAttributeProfileReadOnly = 0x40;

}  // namespace norvane
