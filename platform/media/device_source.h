// The playback graph's source of bytes: a random-access QIODevice published
// under an address of this process ("qmdevice:///<number>") that a GStreamer
// source element of our own reads. The element answers each of the
// back-end's reads on the thread that asks, at the offset it asks for, with
// the device's position set and the bytes read under one lock; so a read
// can never deliver another position's bytes, whichever threads or flushes
// come between two reads.
//
// A publication may name a pacer, an object whose thread must have served
// its events before each read goes ahead (the element's wait for it ends at
// a flush): the graph paces its reads by the user-interface thread, because
// the back-end's video renderer gives that thread one second to answer when
// a stream starts and shows no picture for good when it does not; reads
// that run ahead while that thread is busy (a first frame's shaders on a
// software renderer take longer) start the stream at such a moment.
//
// The publication owns the device. Withdrawing it (destruction) closes and
// deletes the device on the withdrawing thread; an element that outlives it
// answers its reads with an error.
#pragma once

#include <QUrl>

#include <cstdint>
#include <memory>

class QIODevice;
class QObject;

namespace device_source {

// Registers the source element with GStreamer (once per process; later
// calls only report). False when GStreamer could not be initialised or
// refused the element.
bool RegisterDeviceSource();

struct Published;

class Publication {
public:
    // Publishes the device (open, random-access), or nothing when it is null;
    // the pacer, when given, must outlive the publication.
    explicit Publication(std::unique_ptr<QIODevice> device, QObject* pacer = nullptr);
    ~Publication();
    Publication(const Publication&) = delete;
    Publication& operator=(const Publication&) = delete;

    // The address the element opens; empty when nothing was published.
    QUrl Url() const;

private:
    uint64_t m_id = 0;
    std::shared_ptr<Published> m_published;
};

// Test hooks: the number of devices published now, of reads waiting for
// their pacer, and of source elements not yet freed (each lives in a
// pipeline, which frees it once at rest).
size_t PublishedCount();
size_t PacedReadsWaiting();
size_t ElementsAlive();

}  // namespace device_source
