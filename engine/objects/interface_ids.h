// Interface ids of the engine's objects.
//
// An engine object is asked for an interface by a 32-bit id. Ids are not
// unique per interface: one interface may be answered under several ids (the
// info sets answer the pair their creator chose), and one id may name
// different interfaces on different kinds of objects (0x20101, 0x10301).
// Names read IID_<interface>, with a suffix where the same interface has
// several ids or an id means something narrower than the bare interface.
#pragma once

#include <cstdint>

using InterfaceId = uint32_t;

// The object itself (its IRObj), answered by every engine object.
constexpr InterfaceId IID_IRObj = 1;

// Containers.
constexpr InterfaceId IID_IRIfsContainer = 2;
constexpr InterfaceId IID_IRIfsContainerDriveMembers = 0x20048;  // member list of a drive container

// Info sets. 0x10001/0x10002 are the default pair of an object's own set;
// the other pairs are chosen by the creators of further sets.
constexpr InterfaceId IID_IRInfos = 0x10001;
constexpr InterfaceId IID_IRInfosRW = 0x10002;
constexpr InterfaceId IID_IRInfosTransactions = 0x10004;
constexpr InterfaceId IID_IRInfosFrozen = 0x10003;  // free-standing sets of the drive array (notify nobody)
constexpr InterfaceId IID_IRInfosRWFrozen = 0x20004;
constexpr InterfaceId IID_IRInfosOp1 = 0x10008;  // the three sets of an operation
constexpr InterfaceId IID_IRInfosRWOp1 = 0x20009;
constexpr InterfaceId IID_IRInfosOp2 = 0x1000A;
constexpr InterfaceId IID_IRInfosRWOp2 = 0x1000B;
constexpr InterfaceId IID_IRInfosOp3 = 0x1000C;
constexpr InterfaceId IID_IRInfosRWOp3 = 0x2000D;

// Drives and computers.
constexpr InterfaceId IID_IRDriveArray = 0x10010;
constexpr InterfaceId IID_IRDrvArrObjCtrl = 0x10018;
constexpr InterfaceId IID_IRDrvArrObjCtrlComputer = 0x10019;
constexpr InterfaceId IID_IRDriveCtrl = 0x1001A;
constexpr InterfaceId IID_IRComputerMounter = 0x1001B;
constexpr InterfaceId IID_IRPartEnum = 0x10020;
constexpr InterfaceId IID_IRDriveIoIfUpdater = 0x20040;
constexpr InterfaceId IID_IRDriveArrayShadow = 0x20041;
constexpr InterfaceId IID_IRDriveArrayCounters = 0x20042;
constexpr InterfaceId IID_IRDriveFsInfoUpdater = 0x20043;
constexpr InterfaceId IID_IRDriveRelsDBase = 0x20050;
constexpr InterfaceId IID_IRDriveRelsCalc = 0x20051;
constexpr InterfaceId IID_IRComputerInt = 0x20060;
constexpr InterfaceId IID_IRComputerWNT = 0x20062;
constexpr InterfaceId IID_IRComputerImgFramed = 0x20064;
constexpr InterfaceId IID_IRPartEnumInt = 0x20070;
constexpr InterfaceId IID_IRSystemPartitionMapper = 0x20081;
constexpr InterfaceId IID_IRDriveWNT = 0x20082;
constexpr InterfaceId IID_IRDriveExtension = 0x13001;
constexpr InterfaceId IID_IRVolumeLock = 0x13030;

// Operations.
constexpr InterfaceId IID_IROpsQueue = 0x10014;
constexpr InterfaceId IID_IROpsQueueControl = 0x20100;
constexpr InterfaceId IID_IROperation = 0x20101;

// Virtual file system (computers create theirs on the first query).
constexpr InterfaceId IID_IRVfs = 0x10040;

// File systems.
constexpr InterfaceId IID_IRFsEnum = 0x10200;
constexpr InterfaceId IID_IRFsLabelInfo = 0x200C0;
constexpr InterfaceId IID_IRFileAttr = 0x10210;
constexpr InterfaceId IID_IRFileAttrAppend = 0x200D0;
constexpr InterfaceId IID_IRFsEnumStreams = 0x200E0;
constexpr InterfaceId IID_IRNtfsAttrInfo = 0x20200;
constexpr InterfaceId IID_IRNtfsAttrInfoNonRes = 0x20201;

// Scanning.
constexpr InterfaceId IID_IRScanItemsInt = 0x10300;
constexpr InterfaceId IID_IRScanItemsIntAlt = 0x20101;  // same number as IID_IROperation
constexpr InterfaceId IID_IRRecognize = 0x10305;
constexpr InterfaceId IID_IRRecognizeAlt = 0x10308;
constexpr InterfaceId IID_IRScanningInt = 0x20102;
constexpr InterfaceId IID_IRScanItemsPorterInt = 0x10301;  // exporter or importer, by object
constexpr InterfaceId IID_IRScanItemsExporterInt = 0x20105;
constexpr InterfaceId IID_IRScanItemsImporterInt = 0x20104;
constexpr InterfaceId IID_IRScanInfoSaver = 0x20103;

// Progress parts (IRProgressSimple), one id per kind of object.
constexpr InterfaceId IID_IRProgressDriveArray = 0x10011;
constexpr InterfaceId IID_IRProgressOpsQueue = 0x10015;
constexpr InterfaceId IID_IRProgressScan = 0x10309;  // scanners, scan-item exporter and importer
constexpr InterfaceId IID_IRProgressRaidReconstructor = 0x10402;
constexpr InterfaceId IID_IRProgressImage = 0x13102;  // image builder and image data copier

// RAID.
constexpr InterfaceId IID_IRRaidReconstructor = 0x10400;
constexpr InterfaceId IID_IRRaidRecognizedOffsets = 0x10401;
constexpr InterfaceId IID_IRRaidConsistencyChecker = 0x11401;

// Images.
constexpr InterfaceId IID_IRKsiImageBuilder = 0x13101;
constexpr InterfaceId IID_IRKsiImageDataCopier = 0x13108;

// I/O.
constexpr InterfaceId IID_IRIO = 0x11001;
constexpr InterfaceId IID_IRIOChunkedCompressed = 0x11002;  // compressed-chunk view of a chunked file
constexpr InterfaceId IID_IRIOChunkedDirect = 0x11003;      // direct-chunk view of a chunked file
constexpr InterfaceId IID_IRIOAttrView = 0x11004;
constexpr InterfaceId IID_IRIOSmartFatView = 0x11201;
constexpr InterfaceId IID_IRIOSequential = 0x11080;
constexpr InterfaceId IID_IRIOBitmaped = 0x11101;
constexpr InterfaceId IID_ChunksRaid = 0x12001;    // ITChunksAp<CRRaidChunk>
constexpr InterfaceId IID_ChunksVolSet = 0x12002;  // ITChunksAp<CRVolChunk>
constexpr InterfaceId IID_ChunksFile = 0x12003;    // ITChunks<CRFileChunk>
constexpr InterfaceId IID_IRFileObjDefsExporter = 0x20020;

// Recovery.
constexpr InterfaceId IID_IRSingleFileRecover = 0x20300;
constexpr InterfaceId IID_IRFileRecover = 0x20301;

// Ids that callers ask for but no object answers: such queries always give
// null and the callers take their fallback paths.
constexpr InterfaceId IID_Unanswered10100 = 0x10100;
constexpr InterfaceId IID_Unanswered10202 = 0x10202;
constexpr InterfaceId IID_Unanswered10204 = 0x10204;
constexpr InterfaceId IID_Unanswered11102 = 0x11102;
constexpr InterfaceId IID_Unanswered2006A = 0x2006A;
constexpr InterfaceId IID_Unanswered20080 = 0x20080;
