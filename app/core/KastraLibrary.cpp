/*
 * Binds the device library's exports by name. One X-macro list generates an index enum, a name
 * table and one forwarding member per export. Each forwarder takes its address from an atomic slot
 * and resolves it on first use. A single binding is kept process-wide behind a mutex; start-up
 * installs it, and instance() hands out a reference to it.
 */
#include "app/core/KastraLibrary.h"

#include <dlfcn.h>

#include <QFile>
#include <QMutex>

#include <cstring>

namespace {

// Each export's position in the import list becomes its slot index, so the enum, the name table
// and slots_ share one order.
enum ImportIndex : std::size_t {
#define ORVEL_IMPORT_INDEX(result, name, params, args) k##name,
    ORVEL_KASTRA_IMPORTS(ORVEL_IMPORT_INDEX)
#undef ORVEL_IMPORT_INDEX
        kImportCount
};
// Keeps the hard-coded 46 of slots_ and importNames() in step with the list. Adding or removing an
// import fails to compile until every 46 is changed together.
static_assert(kImportCount == 46, "the application binds 46 exports");

QMutex& installLock() {
    static QMutex lock;
    return lock;
}

std::shared_ptr<KastraLibrary>& installed() {
    static std::shared_ptr<KastraLibrary> library;
    return library;
}

}  // namespace

KastraLibrary::KastraLibrary(Resolver resolver, QString moduleName)
    : resolver_(std::move(resolver)), moduleName_(std::move(moduleName)) {}

KastraLibrary::~KastraLibrary() = default;

std::shared_ptr<KastraLibrary> KastraLibrary::open(const QString& path) {
    // Never closed: addresses bound from it stay in use for the process's life.
    void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        throw KastraLibraryError("Error loading libKastra.so");
    }
    return std::make_shared<KastraLibrary>(
        [handle](const char* name) { return ::dlsym(handle, name); });
}

KastraLibrary& KastraLibrary::instance() {
    const std::shared_ptr<KastraLibrary> library = instancePtr();
    if (!library) {
        throw KastraLibraryError("Error loading libKastra.so");
    }
    // The installed binding lives until replaced; start-up installs it once.
    return *library;
}

std::shared_ptr<KastraLibrary> KastraLibrary::instancePtr() {
    QMutexLocker locker(&installLock());
    return installed();
}

std::shared_ptr<KastraLibrary> KastraLibrary::install(std::shared_ptr<KastraLibrary> library) {
    QMutexLocker locker(&installLock());
    // The swap hands the previous binding back to the caller instead of destroying it here.
    std::swap(installed(), library);
    return library;
}

void* KastraLibrary::resolve(const char* name) const {
    void* address = resolver_ ? resolver_(name) : nullptr;
    if (!address) {
        throw KastraLibraryError(QStringLiteral("Function %1 not found in %2")
                                     .arg(QString::fromLatin1(name), moduleName_)
                                     .toStdString());
    }
    return address;
}

void* KastraLibrary::bound(std::size_t index, const char* name) {
    // An empty slot means the export is not yet resolved. resolve() throws rather than returning
    // null, so a missing export is never stored and fails again on every call.
    void* address = slots_[index].load(std::memory_order_acquire);
    if (!address) {
        // Two threads binding at once store the same address.
        address = resolve(name);
        slots_[index].store(address, std::memory_order_release);
    }
    return address;
}

const std::array<const char*, 46>& KastraLibrary::importNames() {
    static const std::array<const char*, 46> names = {
#define ORVEL_IMPORT_NAME(result, name, params, args) #name,
        ORVEL_KASTRA_IMPORTS(ORVEL_IMPORT_NAME)
#undef ORVEL_IMPORT_NAME
    };
    return names;
}

#define ORVEL_DEFINE_IMPORT(result, name, params, args)                \
    result KastraLibrary::name params {                                \
        using Function = result(*) params;                             \
        return reinterpret_cast<Function>(bound(k##name, #name)) args; \
    }
ORVEL_KASTRA_IMPORTS(ORVEL_DEFINE_IMPORT)
#undef ORVEL_DEFINE_IMPORT
