// The command rows of the rebuild: the opening of the rebuild conversation
// and its two passes as long commands. Each pass looks its rebuild
// conversation up at every run, since the client may close it between
// slices; a pass whose conversation has gone ends without a reply.

#include <iterator>
#include <memory>
#include <new>

#include "Engine/service/Client.h"
#include "Engine/service/ClientReplies.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/EngineLog.h"
#include "Engine/service/LongQueuedCommand.h"
#include "Engine/service/proxy/ProxyRebuild.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/RebuildMessages.h"

namespace norvane::engine {
namespace {

constexpr uint32_t kRebuildLogMask = 1;

class RebuildPassCommand : public LongQueuedCommand {
 public:
  using LongQueuedCommand::LongQueuedCommand;

 protected:
  // The rebuild conversation named at wire offset 18 (logged when missing).
  ProxyREBUILD* rebuild() {
    const uint32_t number = wire::MessageReader(message().data(), MessageTotal(message()))
                                .u32(wire::kRebuildParentOffset)
                                .value_or(0);
    return static_cast<ProxyREBUILD*>(
        FindConversation(client(), number, kConvTypeRebuild, QueuedCommand::number()));
  }
  // The progress goes out through the rebuild conversation's reporter.
  void reportProgress() override {}
};

class RebuildPass1Command final : public RebuildPassCommand {
 public:
  using RebuildPassCommand::RebuildPassCommand;

 protected:
  Status prepare() override {
    ProxyREBUILD* r = rebuild();
    if (r == nullptr) return kStatusCancelled;
    // A second pass 1 would copy into the new file again.
    if (r->pass1Started()) return kStatusObjectMissing;
    const uint32_t options = wire::MessageReader(message().data(), MessageTotal(message()))
                                 .u32(wire::kRebuildOptionsOffset)
                                 .value_or(0);
    const Status status = r->beginPass1(options);
    if (status != kStatusOk) {
      // Answered on the rebuild conversation, which the final reply ends.
      SendFail(client(), r->number(), status);
      return kStatusCancelled;
    }
    return kStatusOk;
  }

  Status step() override {
    ProxyREBUILD* r = rebuild();
    if (r == nullptr) return kStatusCancelled;
    const Status status = r->runPass1();
    if (status != kStatusOk) return status;
    ClientLog(client()->logTag(), kRebuildLogMask, 0, "S_REBUILDFIL_ENDPASS1(%d)",
              static_cast<int32_t>(conversation()));
    const RebuildFigures& f = r->figures();
    wire::RebuildPass1Counts counts;
    counts.conversation = conversation();
    counts.intact = f.intact;
    counts.repaired = f.repaired;
    counts.damaged = f.damaged;
    counts.missingObjects = f.missingObjects;
    SendBuilt(client(), wire::BuildRebuildPass1Reply(counts));
    markFinalReplySent();
    return kStatusNothingToDo;
  }
};

class RebuildPass2Command final : public RebuildPassCommand {
 public:
  using RebuildPassCommand::RebuildPassCommand;

 protected:
  Status prepare() override {
    ProxyREBUILD* r = rebuild();
    if (r == nullptr) return kStatusCancelled;
    // Indexing needs the new file of a completed pass 1, and runs once.
    if (!r->pass1Complete() || r->pass2Started()) return kStatusObjectMissing;
    return r->beginPass2();
  }

  Status step() override {
    ProxyREBUILD* r = rebuild();
    if (r == nullptr) return kStatusCancelled;
    Status status = r->runPass2();
    if (status != kStatusOk) return status;
    status = r->finishPass2();
    if (status != kStatusOk) return status;
    if (r->endEngineAsked()) {
      // Ending the process here would cost every other client the work it
      // has not flushed yet; the request is logged and the engine goes on.
      ClientLog(
          client()->logTag(), kRebuildLogMask, 0,
          "C_REBUILDFIL_STARTPASS1: the engine was asked to end after the rebuild; it goes on");
    }
    return kStatusNothingToDo;
  }
};

template <typename Command>
std::unique_ptr<LongQueuedCommand> CreatePass(Client& client, const TableDescriptor& descriptor,
                                              MessageBytes message) {
  return std::unique_ptr<LongQueuedCommand>(new (std::nothrow)
                                                Command(&client, &descriptor, std::move(message)));
}

ConvObject* CreateRebuild(Client& client, uint32_t number) {
  return new (std::nothrow) ProxyREBUILD(&client, number);
}

bool StartRun(ConvObject& c, CommandEntry& entry) {
  return static_cast<ProxyREBUILD&>(c).start(entry);
}

}  // namespace

void RegisterRebuildCommands() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  const CommandRow rows[] = {
      OpeningConversationRow(wire::C_REBUILDFIL_START, "C_REBUILDFIL_START", kConvTypeRebuild,
                             CreateRebuild, StartRun, wire::kRebuildCommandLength),
      LongCommandRow(wire::C_REBUILDFIL_STARTPASS1, "C_REBUILDFIL_STARTPASS1",
                     wire::kRebuildPass1Length, kHoldsParent, kRefersOwn | kRefersBody,
                     CreatePass<RebuildPass1Command>),
      LongCommandRow(wire::C_REBUILDFIL_STARTPASS2, "C_REBUILDFIL_STARTPASS2",
                     wire::kRebuildCommandLength, kHoldsParent, kRefersOwn | kRefersBody,
                     CreatePass<RebuildPass2Command>),
  };
  RegisterCommandRows(rows, std::size(rows));
}

}  // namespace norvane::engine
