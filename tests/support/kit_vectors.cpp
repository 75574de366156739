/*
 * Loads the reference cases from a text manifest and the binary files it names. The folder is
 * picked first, then each manifest row is parsed into one case and its three files are read whole.
 * Loading is all or nothing: the first bad row or unreadable file discards the cases gathered so
 * far.
 */
#include "tests/support/kit_vectors.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace torva {

std::string kit_vector_folder() {
    const char* env = std::getenv("TORVA_KIT_VECTORS");
    // A variable that is set but empty counts as not set.
    if (env != nullptr && env[0] != '\0')
        return env;
    return TORVA_DEFAULT_KIT_VECTORS;
}

static bool read_file(const std::string& path, std::vector<std::uint8_t>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

std::vector<KitVector> load_kit_vectors(std::string* error) {
    const std::string folder = kit_vector_folder();
    std::ifstream manifest(folder + "/MANIFEST");
    if (!manifest) {
        *error = "cannot open " + folder + "/MANIFEST";
        return {};
    }
    std::vector<KitVector> cases;
    std::string line;
    while (std::getline(manifest, line)) {
        // A line of spaces alone is not skipped here; it fails the parse below.
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        KitVector v;
        std::size_t n = 0;
        std::string plane_file, fse_file, huf_file;
        if (!(fields >> v.name >> n >> v.fse_result >> v.huf_result >> plane_file >> fse_file >>
              huf_file)) {
            *error = "bad MANIFEST line: " + line;
            return {};
        }
        // The row's second field is the plane's size in bytes, so a plane file cut short fails the
        // load.
        if (!read_file(folder + "/" + plane_file, &v.plane) ||
            !read_file(folder + "/" + fse_file, &v.fse) ||
            !read_file(folder + "/" + huf_file, &v.huf) || v.plane.size() != n) {
            *error = "cannot read the files of case " + v.name;
            return {};
        }
        cases.push_back(std::move(v));
    }
    if (cases.empty())
        *error = "no cases in " + folder + "/MANIFEST";
    return cases;
}

} // namespace torva
