/*
 * Lets a GStreamer pipeline read a QIODevice that lives in this process. A Publication enters the
 * device in a registry under a number and hands out a URI that carries it; the element resolves
 * the URI to the shared record and serves reads from it by offset. When a pacer is given, a read
 * first waits until the pacer's thread has run a call posted for it. Withdrawal empties the record
 * rather than freeing it, so an element still holding it finds no device and fails its reads.
 * Where both are held, the record's lock is taken before the pacing lock.
 */
#include "platform/media/device_source.h"

#include <QIODevice>
#include <QObject>

#include <gst/base/gstbasesrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define QM_DEVICE_SOURCE_TELLS_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QM_DEVICE_SOURCE_TELLS_TSAN 1
#endif
#endif
#ifdef QM_DEVICE_SOURCE_TELLS_TSAN
#include <sanitizer/tsan_interface.h>
#endif

// Shared by the registry, the Publication and the elements that resolved its URI, so it lasts
// until the last of them lets go. A null device means withdrawn.
struct device_source::Published {
    std::mutex lock;  // one read (position and bytes) at a time
    std::unique_ptr<QIODevice> device;
    QObject* pacer = nullptr;  // under the lock; cleared on withdrawal
};

namespace {

using device_source::Published;

constexpr char kScheme[] = "qmdevice";

// Hold this for as long as a reference or iterator into Registry() is in use.
std::mutex& RegistryLock()
{
    static std::mutex lock;
    return lock;
}

std::map<uint64_t, std::shared_ptr<Published>>& Registry()
{
    static std::map<uint64_t, std::shared_ptr<Published>> registry;
    return registry;
}

std::atomic<size_t>& LiveElements()
{
    static std::atomic<size_t> live{0};
    return live;
}

std::atomic<size_t>& WaitingReads()
{
    static std::atomic<size_t> waiting{0};
    return waiting;
}

// Copies the shared pointer under the lock, so the record stays valid even if its entry is erased
// right after. Null for a number that is not published.
std::shared_ptr<Published> Find(uint64_t id)
{
    std::lock_guard<std::mutex> guard(RegistryLock());
    const auto it = Registry().find(id);
    return it != Registry().end() ? it->second : nullptr;
}

// "qmdevice:///<decimal number>" gives the number; 0 for anything else.
uint64_t ParseId(const gchar* uri)
{
    if (uri == nullptr) return 0;
    const std::string text(uri);
    const std::string prefix = std::string(kScheme) + ":///";
    if (text.compare(0, prefix.size(), prefix) != 0) return 0;
    const std::string digits = text.substr(prefix.size());
    // Nineteen digits at most: 9999999999999999999 still fits 64 bits, so the conversion cannot
    // overflow. Letting only digits through also rules out the signs and spaces strtoull would
    // accept.
    if (digits.empty() || digits.size() > 19 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    return std::strtoull(digits.c_str(), nullptr, 10);
}

// The lock of every element's published device and address. GStreamer's
// object lock would serve as well, but it is GLib's, whose locking
// ThreadSanitizer does not see: this one it does.
std::mutex& ElementLock()
{
    static std::mutex lock;
    return lock;
}

// The callable a read posts to its pacer's thread. Qt moves it into a slot
// object it allocates on the posting thread and calls it on the pacer's; the
// order between the two lies inside Qt, out of ThreadSanitizer's sight, so
// the last move tells it (release) and the call and the deletion take it
// (acquire). Empty in every other build.
template <typename Functor>
class CPostedCall {
public:
    explicit CPostedCall(Functor&& function) : m_function(std::move(function)) {}
    CPostedCall(CPostedCall&& other) noexcept : m_function(std::move(other.m_function)) { Release(); }
    ~CPostedCall() { Acquire(); }
    CPostedCall(const CPostedCall&) = delete;
    CPostedCall& operator=(const CPostedCall&) = delete;
    CPostedCall& operator=(CPostedCall&&) = delete;

    void operator()()
    {
        Acquire();
        m_function();
    }

private:
    static void Release()
    {
#ifdef QM_DEVICE_SOURCE_TELLS_TSAN
        __tsan_release(const_cast<char*>(&s_key));
#endif
    }
    static void Acquire()
    {
#ifdef QM_DEVICE_SOURCE_TELLS_TSAN
        __tsan_acquire(const_cast<char*>(&s_key));
#endif
    }

    // Only its address matters, as the key that pairs a release with an acquire.
    static inline const char s_key = 0;
    Functor m_function;
};

// An element's waits for its pacer: a read posts ticket n to the pacer's
// thread and goes on once tickets up to n were served there, or ends when the
// element is unlocked (a flush, or the pipeline going down).
struct Pacing {
    std::mutex lock;
    std::condition_variable changed;
    // Tickets only grow. With posted at 3 and served at 2, the read holding ticket 3 still waits;
    // a late call for ticket 2, given up at a flush, does not let it through.
    uint64_t posted = 0;
    uint64_t served = 0;
    bool unlocked = false;
};

}  // namespace

// The element: a random-access byte source over a published device.
struct QmDeviceSrc {
    // Must stay the first member: GObject uses one pointer for the element and its parent.
    GstBaseSrc parent;
    // The C++ members are held by pointer because GObject allocates the instance as zeroed memory
    // and runs no constructors; the init function creates them and Finalize deletes them.
    std::shared_ptr<Published>* published;  // under ElementLock
    gchar* uri;                             // under ElementLock
    std::shared_ptr<Pacing>* pacing;        // set at construction
};

struct QmDeviceSrcClass {
    GstBaseSrcClass parent_class;
};

static void qm_device_src_uri_init(gpointer iface, gpointer data);

// Generates qm_device_src_get_type and the parent class pointer, and declares the two init
// functions as file statics, so their definitions must stay outside the unnamed namespace.
G_DEFINE_TYPE_WITH_CODE(QmDeviceSrc, qm_device_src, GST_TYPE_BASE_SRC,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_URI_HANDLER, qm_device_src_uri_init))

namespace {

GstStaticPadTemplate g_sourceTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

QmDeviceSrc* Self(gpointer object) { return reinterpret_cast<QmDeviceSrc*>(object); }

// Callers work on their own copy, so the element lock is not held during device reads and a new
// URI set meanwhile does not take the record from under them.
std::shared_ptr<Published> TakePublished(QmDeviceSrc* self)
{
    std::lock_guard<std::mutex> guard(ElementLock());
    return *self->published;
}

// Runs once the last reference is gone. The parent's finalize comes last, since the instance must
// still be whole while its own members are released.
void Finalize(GObject* object)
{
    QmDeviceSrc* self = Self(object);
    delete self->published;
    self->published = nullptr;
    delete self->pacing;
    self->pacing = nullptr;
    g_free(self->uri);
    self->uri = nullptr;
    --LiveElements();
    G_OBJECT_CLASS(qm_device_src_parent_class)->finalize(object);
}

// Checks the device up front, so a withdrawn or closed one stops the pipeline from starting
// instead of failing at the first read.
gboolean Start(GstBaseSrc* source)
{
    const std::shared_ptr<Published> published = TakePublished(Self(source));
    bool open = false;
    if (published) {
        std::lock_guard<std::mutex> guard(published->lock);
        open = published->device != nullptr && published->device->isOpen();
    }
    if (!open) {
        GST_ELEMENT_ERROR(source, RESOURCE, OPEN_READ, ("No published device to read."), (nullptr));
        return FALSE;
    }
    return TRUE;
}

gboolean Stop(GstBaseSrc*) { return TRUE; }

gboolean Unlock(GstBaseSrc* source)
{
    Pacing& pacing = **Self(source)->pacing;
    {
        std::lock_guard<std::mutex> guard(pacing.lock);
        // Set under the lock so that a waiting read cannot test the flag, miss the notification
        // and then go to sleep.
        pacing.unlocked = true;
    }
    pacing.changed.notify_all();
    return TRUE;
}

// The base class calls this when a flush is over. Until then the flag stays up and paced reads end
// at once.
gboolean UnlockStop(GstBaseSrc* source)
{
    Pacing& pacing = **Self(source)->pacing;
    std::lock_guard<std::mutex> guard(pacing.lock);
    pacing.unlocked = false;
    return TRUE;
}

// Waits until the pacer's thread has served a ticket posted now; false when
// the element was unlocked first. Without a pacer it does not wait.
bool Paced(QmDeviceSrc* self, Published& published)
{
    // An own copy; the posted call keeps another, because it may run after the read gave up and
    // the element was destroyed.
    const std::shared_ptr<Pacing> pacing = *self->pacing;
    uint64_t ticket = 0;
    {
        // Held across the post, so a withdrawal cannot clear the pacer between the test and the
        // call. The pacer object must therefore live until its Publication is destroyed.
        std::lock_guard<std::mutex> guard(published.lock);
        if (published.pacer == nullptr) return true;
        {
            std::lock_guard<std::mutex> pacingGuard(pacing->lock);
            ticket = ++pacing->posted;
        }
        auto serve = [pacing, ticket] {
            {
                std::lock_guard<std::mutex> guard(pacing->lock);
                // Taking the larger value keeps the count from going back should calls be served
                // out of order.
                pacing->served = std::max(pacing->served, ticket);
            }
            pacing->changed.notify_all();
        };
        QMetaObject::invokeMethod(published.pacer, CPostedCall<decltype(serve)>(std::move(serve)),
                                  Qt::QueuedConnection);
    }
    // The record's lock is released by now, so a withdrawal or a size query can go on while this
    // read waits for its ticket.
    std::unique_lock<std::mutex> wait(pacing->lock);
    ++WaitingReads();
    // The condition is tested before sleeping, so a ticket served between the post and this line
    // is not missed.
    pacing->changed.wait(wait, [&] { return pacing->unlocked || pacing->served >= ticket; });
    --WaitingReads();
    // An unlock wins even if the ticket was served as well.
    return !pacing->unlocked;
}

gboolean IsSeekable(GstBaseSrc*) { return TRUE; }

// Without a device the size is unknown and the answer FALSE; a device that reports a negative size
// counts as empty.
gboolean GetSize(GstBaseSrc* source, guint64* size)
{
    const std::shared_ptr<Published> published = TakePublished(Self(source));
    if (!published) return FALSE;
    std::lock_guard<std::mutex> guard(published->lock);
    if (published->device == nullptr) return FALSE;
    *size = static_cast<guint64>(std::max<qint64>(published->device->size(), 0));
    return TRUE;
}

// The pacing wait comes before the lock is taken, so the device may be withdrawn during it and is
// looked up again afterwards. A flush ends the read as FLUSHING, which is no error; a withdrawn
// device posts one.
GstFlowReturn Fill(GstBaseSrc* source, guint64 offset, guint length, GstBuffer* buffer)
{
    const std::shared_ptr<Published> published = TakePublished(Self(source));
    if (!published) return GST_FLOW_ERROR;
    if (!Paced(Self(source), *published)) return GST_FLOW_FLUSHING;
    std::lock_guard<std::mutex> guard(published->lock);
    QIODevice* device = published->device.get();
    if (device == nullptr) {
        GST_ELEMENT_ERROR(source, RESOURCE, READ, ("The device was withdrawn."), (nullptr));
        return GST_FLOW_ERROR;
    }
    const qint64 size = std::max<qint64>(device->size(), 0);
    if (offset >= static_cast<guint64>(size)) return GST_FLOW_EOS;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) return GST_FLOW_ERROR;
    // Cut to what the buffer holds and what is left: at offset 900 of 1000 bytes, a request for
    // 4096 reads 100.
    const qint64 want = std::min<qint64>(
        {static_cast<qint64>(length), static_cast<qint64>(map.size), size - static_cast<qint64>(offset)});
    qint64 got = -1;
    // Position and bytes under the one lock: this read's offset is the one
    // the back-end asked for.
    if (device->seek(static_cast<qint64>(offset))) got = device->read(reinterpret_cast<char*>(map.data), want);
    gst_buffer_unmap(buffer, &map);
    if (got < 0) {
        GST_ELEMENT_ERROR(source, RESOURCE, READ, ("The device failed a read."),
                          ("at offset %" G_GUINT64_FORMAT ", %u bytes", offset, length));
        return GST_FLOW_ERROR;
    }
    if (got == 0) return GST_FLOW_EOS;
    // Shrinks the buffer to the bytes read, so that the unread tail does not travel downstream as
    // data.
    gst_buffer_resize(buffer, 0, static_cast<gssize>(got));
    GST_BUFFER_OFFSET(buffer) = offset;
    GST_BUFFER_OFFSET_END(buffer) = offset + static_cast<guint64>(got);
    return GST_FLOW_OK;
}

GstURIType UriType(GType) { return GST_URI_SRC; }

const gchar* const* Protocols(GType)
{
    static const gchar* const protocols[] = {kScheme, nullptr};
    return protocols;
}

gchar* GetUri(GstURIHandler* handler)
{
    QmDeviceSrc* self = Self(handler);
    std::lock_guard<std::mutex> guard(ElementLock());
    // A copy that the caller frees; null while no URI was set.
    return g_strdup(self->uri);
}

gboolean SetUri(GstURIHandler* handler, const gchar* uri, GError** error)
{
    QmDeviceSrc* self = Self(handler);
    // Looked up before the element lock is taken, so the registry and element locks are not
    // nested. An unknown URI leaves the earlier device and address in place.
    std::shared_ptr<Published> published = Find(ParseId(uri));
    if (!published) {
        g_set_error(error, GST_URI_ERROR, GST_URI_ERROR_BAD_URI, "No published device at %s",
                    uri != nullptr ? uri : "");
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(ElementLock());
    *self->published = std::move(published);
    g_free(self->uri);
    self->uri = g_strdup(uri);
    return TRUE;
}

}  // namespace

static void qm_device_src_uri_init(gpointer iface, gpointer)
{
    auto* uri = static_cast<GstURIHandlerInterface*>(iface);
    uri->get_type = UriType;
    uri->get_protocols = Protocols;
    uri->get_uri = GetUri;
    uri->set_uri = SetUri;
}

static void qm_device_src_class_init(QmDeviceSrcClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = Finalize;
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(element, "Published device source", "Source",
                                          "Reads a device published in this process", "Quillmend");
    gst_element_class_add_static_pad_template(element, &g_sourceTemplate);
    GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);
    base->start = Start;
    base->stop = Stop;
    base->unlock = Unlock;
    base->unlock_stop = UnlockStop;
    base->is_seekable = IsSeekable;
    base->get_size = GetSize;
    base->fill = Fill;
}

static void qm_device_src_init(QmDeviceSrc* self)
{
    self->published = new std::shared_ptr<Published>();
    self->uri = nullptr;
    self->pacing = new std::shared_ptr<Pacing>(std::make_shared<Pacing>());
    // Makes the offsets handed to Fill and the answer of GetSize count bytes.
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_BYTES);
    ++LiveElements();
}

namespace device_source {

namespace {
// Starts at 1 because ParseId answers 0 for an address it cannot read.
std::atomic<uint64_t> g_nextId{1};
}  // namespace

bool RegisterDeviceSource()
{
    // Runs once, even with several threads calling; the first outcome is kept, a failure included.
    static const bool registered = [] {
        if (!gst_is_initialized() && !gst_init_check(nullptr, nullptr, nullptr)) return false;
        return gst_element_register(nullptr, "qmdevicesrc", GST_RANK_PRIMARY, qm_device_src_get_type()) != FALSE;
    }();
    return registered;
}

// A null device publishes nothing and leaves the address empty. Otherwise the record is filled in
// before it enters the registry, since another thread can find it from that moment.
Publication::Publication(std::unique_ptr<QIODevice> device, QObject* pacer)
{
    if (!device) return;
    m_published = std::make_shared<Published>();
    m_published->device = std::move(device);
    m_published->pacer = pacer;
    m_id = g_nextId.fetch_add(1);
    std::lock_guard<std::mutex> guard(RegistryLock());
    Registry()[m_id] = m_published;
}

Publication::~Publication()
{
    if (!m_published) return;
    {
        // The entry goes first, so no further element can find the record while it is being
        // emptied for those that already hold it.
        std::lock_guard<std::mutex> guard(RegistryLock());
        Registry().erase(m_id);
    }
    // Waits for a read in progress; the device goes on this thread.
    std::unique_ptr<QIODevice> device;
    {
        std::lock_guard<std::mutex> guard(m_published->lock);
        // Moved to a local of the outer scope, so the device is destroyed after the record's lock
        // is released.
        device = std::move(m_published->device);
        m_published->pacer = nullptr;
    }
}

QUrl Publication::Url() const
{
    if (!m_published) return {};
    return QUrl(QStringLiteral("%1:///%2").arg(QLatin1String(kScheme)).arg(m_id));
}

size_t PacedReadsWaiting() { return WaitingReads().load(); }

size_t ElementsAlive() { return LiveElements().load(); }

size_t PublishedCount()
{
    std::lock_guard<std::mutex> guard(RegistryLock());
    return Registry().size();
}

}  // namespace device_source
