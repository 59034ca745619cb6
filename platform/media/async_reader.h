// CAsyncReader: the asynchronous reader over an IAsyncStream, as the playback
// graph reads it: a random-access, read-only QIODevice whose size is the
// stream's total size. It owns its stream and deletes it with itself.
//
// A read positions the stream and reads under the stream's lock; a stream
// that refuses the position or fails the read makes the read fail (-1), a
// short read answers its count and a read at the end 0.
#pragma once

#include <QIODevice>

#include <memory>

#include "platform/media/async_stream.h"

class CAsyncReader final : public QIODevice {
public:
    explicit CAsyncReader(std::unique_ptr<IAsyncStream> stream);
    ~CAsyncReader() override;

    bool isSequential() const override { return false; }
    qint64 size() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::unique_ptr<IAsyncStream> m_stream;
};
