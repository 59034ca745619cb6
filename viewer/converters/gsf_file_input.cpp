#include "viewer/converters/gsf_file_input.h"

#include <gsf/gsf-input-impl.h>

#include <algorithm>
#include <climits>

namespace {

struct IFileInput {
    GsfInput input;
    IFile* file;
    std::vector<guint8>* buffer;
};

struct IFileInputClass {
    GsfInputClass inputClass;
};

GType IFileInputType();

#define IFILE_INPUT(o) (G_TYPE_CHECK_INSTANCE_CAST((o), IFileInputType(), IFileInput))

void IFileInputFinalize(GObject* object)
{
    IFileInput* self = IFILE_INPUT(object);
    delete self->buffer;
    self->buffer = nullptr;
    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

const guint8* IFileInputRead(GsfInput* input, size_t count, guint8* optional)
{
    IFileInput* self = IFILE_INPUT(input);
    if (count > UINT32_MAX) return nullptr;
    guint8* target = optional;
    if (!target) {
        self->buffer->resize(count);
        target = self->buffer->data();
    }
    // gsf keeps cur_offset; the IFile position follows it.
    if (input->cur_offset > INT32_MAX || self->file->Seek(static_cast<int32_t>(input->cur_offset), 0) != 0)
        return nullptr;
    size_t done = 0;
    while (done < count) {
        const uint32_t n = self->file->Read(target + done, 1, static_cast<uint32_t>(count - done));
        if (n == 0) return nullptr;
        done += n;
    }
    return target;
}

gboolean IFileInputSeek(GsfInput*, gsf_off_t, GSeekType)
{
    // gsf checked the target and moves cur_offset itself.
    return FALSE;
}

GsfInput* NewInputOver(IFile* file, gsf_off_t size);

// Copies share the IFile: every read seeks first.
GsfInput* IFileInputDup(GsfInput* input, GError**) { return NewInputOver(IFILE_INPUT(input)->file, input->size); }

void IFileInputClassInit(gpointer klass, gpointer)
{
    G_OBJECT_CLASS(klass)->finalize = IFileInputFinalize;
    GsfInputClass* inputClass = GSF_INPUT_CLASS(klass);
    inputClass->Read = IFileInputRead;
    inputClass->Seek = IFileInputSeek;
    inputClass->Dup = IFileInputDup;
}

void IFileInputInit(GTypeInstance* instance, gpointer)
{
    IFileInput* self = reinterpret_cast<IFileInput*>(instance);
    self->file = nullptr;
    self->buffer = new std::vector<guint8>();
}

GType IFileInputType()
{
    static GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(IFileInputClass);
        info.class_init = IFileInputClassInit;
        info.instance_size = sizeof(IFileInput);
        info.instance_init = IFileInputInit;
        return g_type_register_static(GSF_INPUT_TYPE, "QuillIFileInput", &info, GTypeFlags(0));
    }();
    return type;
}

GsfInput* NewInputOver(IFile* file, gsf_off_t size)
{
    IFileInput* self = IFILE_INPUT(g_object_new(IFileInputType(), nullptr));
    self->file = file;
    gsf_input_set_size(GSF_INPUT(self), size);
    gsf_input_set_name(GSF_INPUT(self), "document");
    return GSF_INPUT(self);
}

}  // namespace

GsfInput* NewIFileGsfInput(IFile* file)
{
    if (!file || file->Seek(0, 2) != 0) return nullptr;
    const int32_t size = file->Tell();
    if (size < 0 || file->Seek(0, 0) != 0) return nullptr;
    return NewInputOver(file, size);
}

OleStorage::~OleStorage()
{
    if (m_storage) g_object_unref(m_storage);
    if (m_input) g_object_unref(m_input);
}

bool OleStorage::Open(IFile* file)
{
    m_input = NewIFileGsfInput(file);
    if (!m_input) return false;
    m_storage = gsf_infile_msole_new(m_input, nullptr);
    return m_storage != nullptr;
}

bool OleStorage::HasStream(const char* name) const
{
    if (!m_storage) return false;
    GsfInput* stream = gsf_infile_child_by_name(m_storage, name);
    if (!stream) return false;
    g_object_unref(stream);
    return true;
}

bool OleStorage::ReadStream(const char* name, std::vector<unsigned char>& out) const
{
    out.clear();
    if (!m_storage) return false;
    GsfInput* stream = gsf_infile_child_by_name(m_storage, name);
    if (!stream) return false;
    // The stated size is bounded by the storage; read it in pieces, so only
    // what arrives is held.
    bool ok = true;
    gsf_off_t left = gsf_input_size(stream);
    if (left < 0 || left > gsf_input_size(m_input) + 65536) ok = false;
    while (ok && left > 0) {
        const size_t n = static_cast<size_t>(std::min<gsf_off_t>(left, 65536));
        const size_t at = out.size();
        out.resize(at + n);
        if (!gsf_input_read(stream, n, out.data() + at)) {
            out.resize(at);
            break;  // what was read stays: a damaged stream is still worth walking
        }
        left -= static_cast<gsf_off_t>(n);
    }
    g_object_unref(stream);
    return ok;
}
