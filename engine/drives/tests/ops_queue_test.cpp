#include "engine/drives/ops_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/drives/drive_operation.h"
#include "engine/drives/drive_relations.h"
#include "engine/drives/simple_progress.h"
#include "engine/drives/tests/drive_array_test_support.h"
#include "engine/drives/tests/log_capture.h"
#include "engine/drives/tests/relations_test_support.h"
#include "engine/io/ops_queue_control.h"
#include "engine/objects/info_id.h"
#include "engine/runtime/status_codes.h"

namespace {

using rel_test::ArrayFixture;
using rel_test::Def;

// The scanner of the tests: a member that the entry's control makes on
// request; the scan hook counts scans and may cancel the queue.
struct ScanLog {
    static inline int scans = 0;
    static inline IRProgressSimple* cancelQueue = nullptr;
};

class CScanControl : public array_test::CFakeControl {
public:
    MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override
    {
        if (type == kMsgCreateInterfaceObject && record.size == sizeof(SRInterfaceQuery)) {
            auto* query = static_cast<SRInterfaceQuery*>(record.data);
            if (query->id == IID_IRRecognize) {
                query->result = static_cast<IRObj*>(array_test::NewProbe({IID_IRRecognize}));
                return kMsgHandled;
            }
        }
        return array_test::CFakeControl::HandleMessage(type, record);
    }
};

bool CountScan(IRInterface*, bool, int64_t, int64_t) noexcept
{
    ++ScanLog::scans;
    if (ScanLog::cancelQueue != nullptr) ScanLog::cancelQueue->Cancel();
    return true;
}

class OpsQueueTest : public ArrayFixture {
protected:
    void SetUp() override
    {
        // The stand-in controls answer the attach status other tests set.
        array_test::ControlLog::Reset();
        SetOpsQueueMaker(&CreateOpsQueue);
        SetDriveControlMaker([]() noexcept -> IRInterface* { return static_cast<IRObj*>(new CScanControl()); });
        ScanOperationHooks hooks{};
        hooks.scan = &CountScan;
        SetScanOperationHooks(&hooks);
        ScanLog::scans = 0;
        ScanLog::cancelQueue = nullptr;
        ArrayFixture::SetUp();
        queue.attach(static_cast<IROpsQueue*>(array->QueryInterface(IID_IROpsQueue)));
        control.attach(static_cast<IROpsQueueControl*>(array->QueryInterface(IID_IROpsQueueControl)));
        progress.attach(static_cast<IRProgressSimple*>(array->QueryInterface(IID_IRProgressOpsQueue)));
        ASSERT_TRUE(queue && control && progress);
        disk = Add(Sized(Def(16, 0x20), 1 << 30));
    }
    void TearDown() override
    {
        progress.reset();
        control.reset();
        queue.reset();
        ArrayFixture::TearDown();
        SetScanOperationHooks(nullptr);
        SetDriveControlMaker(nullptr);
        SetOpsQueueMaker(nullptr);
    }

    static Def Sized(Def def, uint64_t size)
    {
        array_test::PutQword(def.get(), DI_SIZE, size);
        return def;
    }

    if_ptr<IRInfosRW> AddOp(uint32_t code, int32_t target)
    {
        IRInfosRW* out = nullptr;
        return if_ptr<IRInfosRW>(queue->AddOperation(&out, nullptr, code, target));
    }
    // The operation's set of the id, found through one of its sets.
    static if_ptr<IRInfosRW> SetOf(IRInfosRW* any, InterfaceId id)
    {
        return if_ptr<IRInfosRW>(static_cast<IRInfosRW*>(any->QueryInterface(id)));
    }
    if_ptr<IRInfosRW> ParamsAt(uint32_t index)
    {
        IRInterface* found = nullptr;
        queue->GetCommittedOperation(&found, nullptr, index, IID_IRInfosRWOp2);
        return if_ptr<IRInfosRW>(static_cast<IRInfosRW*>(found));
    }
    uint32_t State() { return progress->GetState(); }
    std::u16string StatusText()
    {
        char16_t text[256] = {};
        if (!progress->GetInfo(DI_OP_STATUS_TXT, CBufRef(text, sizeof text))) return u"<none>";
        return std::u16string(text);
    }
    static uint32_t Status(IRInfos* results) { return array_test::Dword(results, DI_OP_STATUS); }

    if_ptr<IROpsQueue> queue;
    if_ptr<IROpsQueueControl> control;
    if_ptr<IRProgressSimple> progress;
    uint32_t disk = 0;
};

TEST_F(OpsQueueTest, NewArrayHoldsTheQueue)
{
    if_ptr<IRInterface> again(array->QueryInterface(IID_IROpsQueue));
    EXPECT_EQ(again.get(), queue.get());
    EXPECT_EQ(queue->GetCommittedCount(), 0u);
    EXPECT_EQ(State(), 0x10000u);
    EXPECT_EQ(progress->GetTotal(), 0);
}

TEST_F(OpsQueueTest, EmptyQueueEndsWithNoOperations)
{
    EXPECT_TRUE(queue->RunQueue());
    EXPECT_EQ(State(), kStatusQueueEmpty);
    EXPECT_EQ(StatusText(), u"No operations have been defined.");
}

TEST_F(OpsQueueTest, CommittingSwapsIntoTheCommittedPrefix)
{
    std::vector<IRInfosRW*> params;
    std::vector<if_ptr<IRInfosRW>> held;
    for (int i = 0; i < 5; ++i) {
        held.push_back(AddOp(kOpReadObject, int32_t(disk)));
        ASSERT_TRUE(held.back());
        params.push_back(held.back().get());
    }
    EXPECT_TRUE(control->Commit(0));
    EXPECT_TRUE(control->Commit(3));
    ASSERT_EQ(queue->GetCommittedCount(), 2u);
    EXPECT_EQ(ParamsAt(0).get(), params[0]);
    EXPECT_EQ(ParamsAt(1).get(), params[3]);
    // The former index-1 operation now sits at index 3 and learned it.
    if_ptr<IRInfosRW> moved = SetOf(params[1], IID_IRInfosRWOp1);
    EXPECT_EQ(array_test::Dword(moved.get(), DI_OP_IDX), 3u);
    EXPECT_FALSE(control->Commit(1));   // already committed
    EXPECT_FALSE(control->Discard(0));  // committed operations stay
    EXPECT_TRUE(control->Discard(4));
    EXPECT_FALSE(control->Commit(7));
    // Reading DI_OP_VALID of a committed operation answers valid.
    EXPECT_TRUE(params[3]->GetInfo(DI_OP_VALID, CBufRef()));
}

TEST_F(OpsQueueTest, OperationsThatCannotBeBuiltNeverCommit)
{
    struct Case {
        uint32_t code;
        uint32_t status;
    } cases[] = {{kOpBackupPart, 0x100000},
                 {kOpBackupDisk, 0x100000},
                 {kOpDeletePart, 0x100000},
                 {kOpCopyPart, 0x100000},
                 {0x12345678, 0xDEADBEEF}};
    for (const Case& c : cases) {
        if_ptr<IRInfosRW> params = AddOp(c.code, int32_t(disk));
        ASSERT_TRUE(params);
        if_ptr<IRInfosRW> results = SetOf(params.get(), IID_IRInfosRWOp3);
        EXPECT_FALSE(params->GetInfo(DI_OP_VALID, CBufRef())) << std::hex << c.code;
        EXPECT_EQ(Status(results.get()), c.status) << std::hex << c.code;
        EXPECT_FALSE(params->SetInfo(DI_OP_COMMIT, CBufRef(), 0, 0)) << std::hex << c.code;
        params->SetInfo(DI_OP_DISCARD, CBufRef(), 0, 0);
    }
    EXPECT_EQ(queue->GetCommittedCount(), 0u);
    EXPECT_FALSE(queue->AddAndCommit(nullptr, kOpBackupDisk, int32_t(disk), 0, 0));
    // A scan of an empty range is refused in its check.
    if_ptr<IRInfosRW> scan = AddOp(kOpScanObject, int32_t(disk));
    array_test::PutQword(scan.get(), DI_PART_PAR_OFS, 0);
    array_test::PutQword(scan.get(), DI_PART_SIZE, 0);
    EXPECT_FALSE(scan->GetInfo(DI_OP_VALID, CBufRef()));
    EXPECT_EQ(Status(SetOf(scan.get(), IID_IRInfosRWOp3).get()), kStatusInvalidParameter);
}

TEST_F(OpsQueueTest, PendingOperationsAreNeverRun)
{
    ASSERT_TRUE(queue->AddAndCommit(nullptr, kOpScanObject, int32_t(disk), 0, 0));
    if_ptr<IRInfosRW> pending = AddOp(kOpScanObject, int32_t(disk));
    if_ptr<IRInfosRW> pendingResults = SetOf(pending.get(), IID_IRInfosRWOp3);
    ASSERT_TRUE(pendingResults);
    EXPECT_TRUE(queue->RunQueue());
    EXPECT_EQ(ScanLog::scans, 1);
    EXPECT_EQ(queue->GetCommittedCount(), 1u);
    EXPECT_FALSE(pendingResults->GetInfo(kInfoOpExecutionMark, CBufRef()));
    if_ptr<IRInfosRW> ran = SetOf(ParamsAt(0).get(), IID_IRInfosRWOp3);
    EXPECT_TRUE(ran->GetInfo(kInfoOpExecutionMark, CBufRef()));
    EXPECT_NE(ran->GetInfoSize(DI_REAL_TOTAL_DUR), kInfoSizeAbsent);
    // Nobody reported a status and every operation succeeded: success.
    EXPECT_EQ(State(), 0u);
    EXPECT_EQ(progress->GetTotalProgress(), 0xFFFF);
    // The next call empties the executed queue first.
    EXPECT_FALSE(AddOp(kOpScanObject, int32_t(disk)).IsNull());
    EXPECT_EQ(queue->GetCommittedCount(), 0u);
}

TEST_F(OpsQueueTest, FailingOperationsGiveTheirKindOfFailure)
{
    // A read pass over an entry without an I/O object performs but fails:
    // the run stops there and ends with its status, not with the success
    // of a later operation.
    const uint32_t plain = Add(Sized(Def(16, 0x30), 1 << 20));
    ASSERT_TRUE(queue->AddAndCommit(nullptr, kOpReadObject, int32_t(plain), 0, 0));
    ASSERT_TRUE(queue->AddAndCommit(nullptr, kOpScanObject, int32_t(disk), 0, 0));
    EXPECT_TRUE(queue->RunQueue());
    EXPECT_EQ(State(), kStatusReadFailed);
    EXPECT_EQ(StatusText(), u"Read from disk failed");
    EXPECT_EQ(ScanLog::scans, 0);
    // A scan whose scanner is missing fails in its perform step; the
    // state carries the operation's own status.
    ASSERT_TRUE(queue->AddAndCommit(nullptr, kOpScanObject, int32_t(plain), 0, 0));
    EXPECT_TRUE(queue->RunQueue());
    EXPECT_EQ(State(), kStatusNotSupported);
}

TEST_F(OpsQueueTest, CancelDuringARunStopsBeforeTheNextOperation)
{
    ScanLog::cancelQueue = progress.get();
    ASSERT_TRUE(queue->AddAndCommit(nullptr, kOpScanObject, int32_t(disk), 0, 0));
    ASSERT_TRUE(queue->AddAndCommit(nullptr, kOpScanObject, int32_t(disk), 0, 0));
    EXPECT_TRUE(queue->RunQueue());
    EXPECT_EQ(ScanLog::scans, 1);
    EXPECT_EQ(State(), kStatusCancelled);
    EXPECT_EQ(StatusText(), u"The operation was canceled by the user.");
}

TEST_F(OpsQueueTest, RollbackRevertsThePlannedPartitions)
{
    const uint32_t source = Add(Sized(Def(16, 0x30), 1 << 20));
    Def part(32, 0x130);
    array_test::PutQword(part.get(), DI_SIZE, 1 << 19);
    array_test::PutQword(part.get(), DI_PART_PAR_OFS, 4096);
    const uint32_t sourcePart = Add(part.List(DI_PARENTS, {source}));
    const uint32_t destination = Add(Sized(Def(16, 0x30), 1 << 20));
    Def old(32, 0x130);
    const uint32_t oldPart = Add(old.List(DI_PARENTS, {destination}));
    ASSERT_EQ(Rel(destination, DI_CHILDREN), (rel_test::Indices{oldPart}));
    const uint32_t before = array->GetCount();

    ASSERT_TRUE(queue->AddAndCommit(nullptr, kOpCopyObject, int32_t(source), DI_ARR_IDX, destination));
    // Planned: the destination's own partition is gone, a copy of the
    // source's sits under it.
    EXPECT_FALSE(Present(oldPart));
    std::vector<uint32_t> planned;
    for (uint32_t i = before; i < array->GetCount(); ++i)
        if (Present(i)) planned.push_back(i);
    ASSERT_EQ(planned.size(), 1u);
    EXPECT_EQ(Stored(planned[0], DI_PARENTS), (rel_test::Indices{destination}));
    EXPECT_EQ(array_test::Dword(Infos(planned[0]).get(), DI_FLAGS) & 0xC0u, 0xC0u);
    EXPECT_TRUE(Present(sourcePart));

    EXPECT_TRUE(queue->Rollback());
    EXPECT_EQ(queue->GetCommittedCount(), 0u);
    EXPECT_TRUE(Present(oldPart));
    EXPECT_FALSE(Present(planned[0]));
    EXPECT_EQ(Rel(destination, DI_CHILDREN), (rel_test::Indices{oldPart}));
}

TEST_F(OpsQueueTest, FailedUndoIsLoggedWithTheArrayDump)
{
    ASSERT_TRUE(queue->AddAndCommit(nullptr, kOpScanObject, int32_t(disk), 0, 0));
    // The target disappears: the operation now names a partition nobody has.
    IRInterface* found = nullptr;
    queue->GetCommittedOperation(&found, nullptr, 0, IID_IRInfosRWOp1);
    if_ptr<IRInfosRW> identity(static_cast<IRInfosRW*>(found));
    ASSERT_TRUE(identity);
    identity->DeleteInfo(DI_ARR_IDX, 0, 0);
    const uint32_t nobody = 999;
    SetInfoIndexList(identity.get(), DI_PARENTS, &nobody, 1, 0, 0);
    array_test::PutQword(identity.get(), DI_PART_PAR_OFS, 5);
    drive_test::LogCapture log;
    EXPECT_TRUE(queue->Rollback());
    const std::u16string* line = log.Find(u"Unable to rollback operation 0");
    ASSERT_NE(line, nullptr);
    EXPECT_GT(line->size(), std::u16string(u"Unable to rollback operation 0\n").size());
    EXPECT_EQ(queue->GetCommittedCount(), 0u);
}

}  // namespace

namespace {

// An operation on a planned partition names it by its parent and offset,
// so that it is found again however the array is renumbered.
TEST_F(OpsQueueTest, PlannedTargetsAreFoundByParentAndOffset)
{
    if_ptr<IRDriveArrayShadow> shadow(static_cast<IRDriveArrayShadow*>(array->QueryInterface(IID_IRDriveArrayShadow)));
    ASSERT_TRUE(shadow);
    auto planned = [&](uint64_t offset) {
        Def part(32, 0x130);
        array_test::PutQword(part.get(), DI_PART_PAR_OFS, offset);
        array_test::PutQword(part.get(), DI_SIZE, 1 << 20);
        part.List(DI_PARENTS, {disk});
        return shadow->AddVirtualDrive(part.get());
    };
    const int32_t first = planned(0x100000);
    ASSERT_GE(first, 0);
    if_ptr<IRInfosRW> params = AddOp(kOpScanObject, first);
    if_ptr<IRInfosRW> identity = SetOf(params.get(), IID_IRInfosRWOp1);
    EXPECT_FALSE(identity->GetInfo(DI_ARR_IDX, CBufRef()));
    EXPECT_EQ(Stored(uint32_t(first), DI_PARENTS), rel_test::Indices{disk});
    CADynArray<uint32_t> parents;
    ASSERT_TRUE(ReadInfoIndexList(identity.get(), DI_PARENTS, parents));
    EXPECT_EQ(rel_test::ToVector(parents), rel_test::Indices{disk});
    EXPECT_TRUE(params->GetInfo(DI_OP_VALID, CBufRef()));
    // A second planned partition at the same place makes the target
    // ambiguous (the cached answer goes with any dynamic write).
    ASSERT_GE(planned(0x100000), 0);
    EXPECT_TRUE(params->GetInfo(DI_OP_VALID, CBufRef())) << "the check ran once and is cached";
    params->SetInfo(DI_OP_VALID, CBufRef(), 0, 0);
    EXPECT_FALSE(params->GetInfo(DI_OP_VALID, CBufRef()));
    EXPECT_EQ(Status(SetOf(params.get(), IID_IRInfosRWOp3).get()), kStatusInvalidParameter);
}

}  // namespace
