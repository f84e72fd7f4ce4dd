// update-maker: makes and signs update packages.
//
//   update-maker keygen SECRET_FILE          a new key pair; the secret key goes into SECRET_FILE (mode 600, never
//                                            overwritten), the public key (hex) to standard output
//   update-maker public-key SECRET_FILE      the public key (hex) of a secret key file
//   update-maker pack FOLDER PROGRAM OUT VERSION
//                                            a package of FOLDER's contents: entry names in GBK, every folder an
//                                            entry of size 0, PROGRAM (relative to FOLDER) the last file, each
//                                            file's executable bits kept, and VERSION in the archive comment
//                                            "version=v1.5.2" (inside the signed bytes: the updater refuses a
//                                            package whose version is not newer than its own)
//   update-maker sign SECRET_FILE FILE       the detached Ed25519 signature of FILE into FILE.sig; prints the public
//   key
#include <sodium.h>
#include <zip.h>

#include <iconv.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

int fail(const std::string& text) {
    std::cerr << "update-maker: " << text << '\n';
    return 1;
}

std::string hex(const unsigned char* bytes, size_t size) {
    std::string text(size * 2 + 1, '\0');
    sodium_bin2hex(text.data(), text.size(), bytes, size);
    text.pop_back();
    return text;
}

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The secret key file holds the 64-byte secret key as one line of hex.
std::optional<std::vector<unsigned char>> read_secret(const fs::path& path) {
    const std::optional<std::string> text = read_file(path);
    if (!text)
        return std::nullopt;
    std::vector<unsigned char> key(crypto_sign_SECRETKEYBYTES);
    size_t length = 0;
    if (sodium_hex2bin(key.data(), key.size(), text->c_str(), text->size(), " \r\n", &length, nullptr) != 0 ||
        length != key.size())
        return std::nullopt;
    return key;
}

std::string public_of(const std::vector<unsigned char>& secret) {
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    crypto_sign_ed25519_sk_to_pk(public_key, secret.data());
    return hex(public_key, sizeof public_key);
}

int keygen(const fs::path& secret_file) {
    if (fs::exists(secret_file))
        return fail("will not overwrite " + secret_file.string());
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    unsigned char secret[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(public_key, secret);
    const mode_t old_mask = umask(077);
    std::ofstream out(secret_file, std::ios::binary);
    out << hex(secret, sizeof secret) << '\n';
    out.close();
    umask(old_mask);
    sodium_memzero(secret, sizeof secret);
    if (!out)
        return fail("cannot write " + secret_file.string());
    std::cout << hex(public_key, sizeof public_key) << '\n';
    return 0;
}

int public_key(const fs::path& secret_file) {
    const auto secret = read_secret(secret_file);
    if (!secret)
        return fail("no secret key in " + secret_file.string());
    std::cout << public_of(*secret) << '\n';
    return 0;
}

int sign(const fs::path& secret_file, const fs::path& file) {
    const auto secret = read_secret(secret_file);
    if (!secret)
        return fail("no secret key in " + secret_file.string());
    const std::optional<std::string> bytes = read_file(file);
    if (!bytes)
        return fail("cannot read " + file.string());
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size(),
                         secret->data());
    std::ofstream out(file.string() + ".sig", std::ios::binary);
    out.write(reinterpret_cast<const char*>(signature), sizeof signature);
    if (!out)
        return fail("cannot write " + file.string() + ".sig");
    std::cout << public_of(*secret) << '\n';
    return 0;
}

std::optional<std::string> to_gbk(const std::string& utf8) {
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string out(utf8.size() * 2 + 4, '\0');
    char* in_ptr = const_cast<char*>(utf8.data());
    size_t in_left = utf8.size();
    char* out_ptr = out.data();
    size_t out_left = out.size();
    const size_t converted = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    iconv_close(cd);
    if (converted == static_cast<size_t>(-1))
        return std::nullopt;
    out.resize(out.size() - out_left);
    return out;
}

// The version of a package: "v" and numbers joined by "." (the updater reads no other form).
bool is_version(const std::string& version) {
    if (version.size() < 2 || version.size() > 32 || version[0] != 'v')
        return false;
    bool digit_before = false;
    for (size_t i = 1; i < version.size(); ++i) {
        const char c = version[i];
        if (c == '.' && digit_before)
            digit_before = false;
        else if (c >= '0' && c <= '9')
            digit_before = true;
        else
            return false;
    }
    return digit_before;
}

// The file's permission bits as Unix external attributes, so the updater keeps its executable bits.
zip_uint32_t unix_attributes(const fs::path& file) {
    const auto permissions = static_cast<zip_uint32_t>(fs::status(file).permissions() & fs::perms::mask);
    return (static_cast<zip_uint32_t>(S_IFREG) | permissions) << 16;
}

int pack(const fs::path& folder, const std::string& program, const fs::path& output, const std::string& version) {
    if (!is_version(version))
        return fail("the version must read as v1.5.2, not " + version);
    const fs::path program_path = folder / program;
    if (!fs::is_regular_file(program_path) || fs::file_size(program_path) == 0)
        return fail("the program " + program_path.string() + " is no file with content");
    std::vector<fs::path> folders;
    std::vector<fs::path> files;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        const fs::path relative = fs::relative(item.path(), folder);
        if (item.is_symlink())
            return fail("links cannot go into a package: " + relative.string());
        if (item.is_directory())
            folders.push_back(relative);
        else if (item.is_regular_file() && relative != fs::path(program))
            files.push_back(relative);
    }
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    files.push_back(fs::path(program));

    int error = 0;
    zip_t* archive = zip_open(output.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return fail("cannot create " + output.string());
    const auto add_name = [&](const std::string& name, zip_source_t* source) -> zip_int64_t {
        const std::optional<std::string> gbk = to_gbk(name);
        if (!gbk)
            return -1;
        // CP437 tells libzip to store the bytes as they are, without the UTF-8 flag: the names are GBK.
        return source ? zip_file_add(archive, gbk->c_str(), source, ZIP_FL_ENC_CP437)
                      : zip_dir_add(archive, gbk->c_str(), ZIP_FL_ENC_CP437);
    };
    for (const fs::path& dir : folders) {
        if (add_name(dir.generic_string(), nullptr) < 0)
            return zip_discard(archive), fail("cannot add the folder " + dir.string());
    }
    for (const fs::path& file : files) {
        if (fs::file_size(folder / file) == 0)
            return zip_discard(archive), fail("empty files cannot go into a package: " + file.string());
        zip_source_t* source = zip_source_file(archive, (folder / file).c_str(), 0, -1);
        const zip_int64_t index = source ? add_name(file.generic_string(), source) : -1;
        if (index < 0) {
            zip_source_free(source);
            return zip_discard(archive), fail("cannot add " + file.string());
        }
        if (zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             unix_attributes(folder / file)) != 0)
            return zip_discard(archive), fail("cannot keep the mode of " + file.string());
    }
    const std::string comment = "version=" + version;
    if (zip_set_archive_comment(archive, comment.c_str(), static_cast<zip_uint16_t>(comment.size())) != 0)
        return zip_discard(archive), fail("cannot write the version into the package");
    if (zip_close(archive) != 0)
        return zip_discard(archive), fail("cannot write " + output.string());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0)
        return fail("libsodium could not start");
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "keygen")
        return keygen(args[1]);
    if (args.size() == 2 && args[0] == "public-key")
        return public_key(args[1]);
    if (args.size() == 3 && args[0] == "sign")
        return sign(args[1], args[2]);
    if (args.size() == 5 && args[0] == "pack")
        return pack(args[1], args[2], args[3], args[4]);
    std::cerr
        << "usage: update-maker keygen SECRET_FILE | public-key SECRET_FILE | pack FOLDER PROGRAM OUT.zip VERSION | "
           "sign SECRET_FILE FILE\n";
    return 2;
}
