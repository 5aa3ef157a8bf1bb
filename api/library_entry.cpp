// The shared library's own translation unit: the subsystems are linked in whole
// around it, and only the names of the export list are made public.
namespace {
[[maybe_unused]] constexpr char kLibraryName[] = "Kastra";
}  // namespace
