// Release packages for the engine's tests: archives written as package.py
// writes them (zlib's raw deflate, exact times in the NTFS extra field),
// appended to a copy of the test program, so that each case has the
// streams, the damage and the files it needs.
#pragma once
#include <gtest/gtest.h>

#include <windows.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "bench/Files.h"
#include "install/PackageArchive.h"

namespace testpackage {

// One file of a test archive: stored (level -1) or deflated by zlib with
// this level and strategy.
struct ZipFile {
    std::string name;   // with slashes; a folder ends with one
    std::string data;
    int level = 9;
    int strategy = Z_DEFAULT_STRATEGY;
    int seconds = 0;    // last-write time: seconds into a fixed day
};

inline FILETIME TimeOf(int seconds)
{
    SYSTEMTIME t = {2003, 5, 2, 6, 10, static_cast<WORD>(seconds / 60 % 60), static_cast<WORD>(seconds % 60), 0};
    FILETIME ft;
    SystemTimeToFileTime(&t, &ft);
    return ft;
}

inline std::string Deflate(const std::string& data, int level, int strategy)
{
    z_stream z = {};
    EXPECT_EQ(Z_OK, deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy));
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(Z_STREAM_END, deflate(&z, Z_FINISH));
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline void Put16(std::string& s, unsigned v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& s, unsigned long v)
{
    Put16(s, static_cast<unsigned>(v & 0xFFFF));
    Put16(s, static_cast<unsigned>(v >> 16));
}
inline void Put64(std::string& s, unsigned long long v)
{
    Put32(s, static_cast<unsigned long>(v & 0xFFFFFFFF));
    Put32(s, static_cast<unsigned long>(v >> 32));
}

// What a test does to one file of the archive after it is written.
struct Damage {
    std::string name;        // the file
    long flipAt = -1;        // changes this byte of its packed data
    bool badCrc = false;     // records a CRC that its content does not have
    long cutTo = -1;         // records only this many packed bytes
    bool noZip64Offset = false;   // its ZIP64 field lacks the offset that its entry marks as there
};

// The records of the archive: plain, or in the ZIP64 forms (package.py's
// --zip64): every size and offset in the entries' ZIP64 extra fields, and
// the ZIP64 end record with its locator, which from 65,535 entries on the
// archive has in any case.
enum class Form { Plain, Zip64 };

// The bytes of a package: this test program followed by the archive.
inline std::string PackageBytes(const std::vector<ZipFile>& files, const Damage& damage = {}, Form form = Form::Plain)
{
    const bool zip64 = form == Form::Zip64;
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string out = bench::ReadFile(self).value();
    std::string archive, directory;
    for (const ZipFile& f : files) {
        const bool folder = !f.name.empty() && f.name.back() == '/';
        const bool stored = folder || f.level < 0;
        std::string packed = stored ? f.data : Deflate(f.data, f.level, f.strategy);
        unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(f.data.data()), static_cast<uInt>(f.data.size()));
        unsigned long size = static_cast<unsigned long>(f.data.size());
        if (f.name == damage.name) {
            if (damage.flipAt >= 0)
                packed.at(static_cast<size_t>(damage.flipAt)) ^= 0x5A;
            if (damage.badCrc)
                crc ^= 1;
            if (damage.cutTo >= 0) {
                packed.resize(static_cast<size_t>(damage.cutTo));
                if (stored)
                    size = static_cast<unsigned long>(packed.size());
            }
        }
        const FILETIME ft = TimeOf(f.seconds);
        std::string extra;
        Put16(extra, 0x000A);
        Put16(extra, 32);
        Put32(extra, 0);
        Put16(extra, 1);
        Put16(extra, 24);
        for (int k = 0; k < 3; ++k) {
            Put32(extra, ft.dwLowDateTime);
            Put32(extra, ft.dwHighDateTime);
        }
        const unsigned long offset = static_cast<unsigned long>(archive.size());
        // The ZIP64 field: in the local header both sizes, in the
        // directory also the offset.
        std::string local64, central64;
        if (zip64) {
            Put16(local64, 0x0001);
            Put16(local64, 16);
            Put64(local64, size);
            Put64(local64, packed.size());
            Put16(central64, 0x0001);
            const bool noOffset = f.name == damage.name && damage.noZip64Offset;
            Put16(central64, noOffset ? 16 : 24);
            Put64(central64, size);
            Put64(central64, packed.size());
            if (!noOffset)
                Put64(central64, offset);
        }
        auto common = [&](std::string& s, const std::string& extras) {
            Put16(s, zip64 ? 45 : 20);   // version needed
            Put16(s, 0);    // flags
            Put16(s, stored ? 0 : 8);
            Put16(s, 0);    // DOS time and date
            Put16(s, 0x21);
            Put32(s, crc);
            Put32(s, zip64 ? 0xFFFFFFFF : static_cast<unsigned long>(packed.size()));
            Put32(s, zip64 ? 0xFFFFFFFF : size);
            Put16(s, static_cast<unsigned>(f.name.size()));
            Put16(s, static_cast<unsigned>(extras.size()));
        };
        Put32(archive, 0x04034b50);
        common(archive, local64 + extra);
        archive += f.name + local64 + extra + packed;
        Put32(directory, 0x02014b50);
        Put16(directory, zip64 ? 45 : 20);
        common(directory, central64 + extra);
        Put16(directory, 0);   // comment
        Put16(directory, 0);   // disk
        Put16(directory, 0);   // internal attributes
        Put32(directory, folder ? 0x10 : 0);
        Put32(directory, zip64 ? 0xFFFFFFFF : offset);
        directory += f.name + central64 + extra;
    }
    const unsigned long dirOffset = static_cast<unsigned long>(archive.size());
    archive += directory;
    const size_t count = files.size();
    if (zip64 || count >= 0xFFFF) {
        const size_t record = archive.size();
        Put32(archive, 0x06064b50);
        Put64(archive, 44);   // the record's size after this field
        Put16(archive, 45);
        Put16(archive, 45);
        Put32(archive, 0);
        Put32(archive, 0);
        Put64(archive, count);
        Put64(archive, count);
        Put64(archive, directory.size());
        Put64(archive, dirOffset);
        Put32(archive, 0x07064b50);   // the locator
        Put32(archive, 0);
        Put64(archive, record);
        Put32(archive, 1);
    }
    Put32(archive, 0x06054b50);
    Put16(archive, 0);
    Put16(archive, 0);
    Put16(archive, static_cast<unsigned>(zip64 || count >= 0xFFFF ? 0xFFFF : count));
    Put16(archive, static_cast<unsigned>(zip64 || count >= 0xFFFF ? 0xFFFF : count));
    Put32(archive, zip64 ? 0xFFFFFFFF : static_cast<unsigned long>(directory.size()));
    Put32(archive, zip64 ? 0xFFFFFFFF : dirOffset);
    Put16(archive, 0);
    return out + archive;
}

inline std::wstring Wide(const std::string& s)
{
    std::wstring w(s.size() + 1, L'\0');
    w.resize(static_cast<size_t>(MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, &w[0], static_cast<int>(w.size())) - 1));
    return w;
}

// Writes the package into the folder and opens its archive.
inline void OpenPackage(CPackageArchive& archive, const std::string& path, const std::vector<ZipFile>& files,
                 const Damage& damage = {}, Form form = Form::Plain)
{
    bench::WriteFile(path, PackageBytes(files, damage, form));
    ASSERT_EQ(0u, archive.Open(Wide(path).c_str()));
}

}  // namespace testpackage
