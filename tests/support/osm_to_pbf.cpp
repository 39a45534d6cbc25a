// Writes an OpenStreetMap extract again as PBF, for the tests that read the
// demo extract: PBF is read several times faster than bzip2-compressed XML,
// and many test programs read the extract, some more than once.
//
//   osm-to-pbf <input.osm.bz2> <output.osm.pbf>
//
// The file written is read back and held against the input, object by object
// (type, id, version, location, tags, node references, members and the
// rest of what the checksum covers), so a test on the PBF reads what it
// would have read from the original. Exits non-zero on any difference.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include <osmium/io/any_input.hpp>
#include <osmium/io/any_output.hpp>
#include <osmium/osm/crc.hpp>
#include <osmium/osm/crc_zlib.hpp>

namespace {

struct Summary {
  unsigned long long objects = 0;
  osmium::CRC<osmium::CRC_zlib> crc;

  void Add(const osmium::memory::Buffer& buffer) {
    for (const osmium::OSMObject& object : buffer.select<osmium::OSMObject>()) {
      ++objects;
      crc.update_int8(static_cast<std::uint8_t>(object.type()));
      switch (object.type()) {
        case osmium::item_type::node:
          crc.update(static_cast<const osmium::Node&>(object));
          break;
        case osmium::item_type::way:
          crc.update(static_cast<const osmium::Way&>(object));
          break;
        case osmium::item_type::relation:
          crc.update(static_cast<const osmium::Relation&>(object));
          break;
        default:
          break;
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: osm-to-pbf <input> <output.osm.pbf>\n");
    return 2;
  }
  try {
    const std::string input = argv[1];
    const std::string output = argv[2];
    Summary original;
    {
      osmium::io::Reader in(input);
      osmium::io::Header header = in.header();
      osmium::io::Writer out(osmium::io::File(output, "pbf"), header, osmium::io::overwrite::allow);
      while (osmium::memory::Buffer buffer = in.read()) {
        original.Add(buffer);
        out(std::move(buffer));
      }
      out.close();
      in.close();
    }
    Summary written;
    {
      osmium::io::Reader in(output);
      while (osmium::memory::Buffer buffer = in.read()) {
        written.Add(buffer);
      }
      in.close();
    }
    if (original.objects != written.objects || original.crc().checksum() != written.crc().checksum()) {
      std::fprintf(stderr, "osm-to-pbf: %s does not read back as %s (%llu and %llu objects)\n", output.c_str(),
                   input.c_str(), written.objects, original.objects);
      std::remove(output.c_str());
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "osm-to-pbf: %s\n", e.what());
    return 1;
  }
}
