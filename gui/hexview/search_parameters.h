// CSearchParameters: what a viewer search looks for and where; held by the
// window, the search dialog and the results model and copied into every
// search task. CSearchRequest packs them with the mode and position of one
// search for HEXView::CCreateSearchTask.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <memory>

namespace HEXView {
namespace screenbuffer {
class IDataFile;
}
}  // namespace HEXView

class CSearchResultList;

class CSearchParameters {
public:
    CSearchParameters() = default;
    CSearchParameters(const CSearchParameters&) = default;
    CSearchParameters& operator=(const CSearchParameters&) = default;
    virtual ~CSearchParameters() = default;

    bool set = false;
    int64_t from = -1;
    int64_t to = -1;
    // 0 from the current position, 1 from the start, 2 from an address.
    int32_t scope = 0;
    bool reverse = false;
    // -1: a match may start anywhere; else where in each unit it must start.
    int64_t offset = -1;
    // Little-endian UTF-16 for kind 3.
    QByteArray pattern;
    // 0 HEX, 1 ANSI, 2 OEM, 3 UNICODE.
    int32_t kind = 0;
    bool matchCase = false;
    int64_t typedFrom = 0;
    int64_t typedTo = 0;
};

// Search modes; bit 0x2000 marks the modes that fill a result list.
constexpr int32_t kSearchFind = 0x1000;
constexpr int32_t kSearchFindNext = 0x1001;
constexpr int32_t kSearchFindPrevious = 0x1002;
constexpr int32_t kSearchFindAll = 0x2000;
constexpr int32_t kSearchContinue = 0x2010;
constexpr int32_t kSearchListModes = 0x2000;

struct CSearchRequest {
    HEXView::screenbuffer::IDataFile* dataSource = nullptr;
    CSearchParameters parameters;
    int32_t mode = kSearchFind;
    int64_t position = 0;
    std::shared_ptr<CSearchResultList> resultList;
};
