#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zarvocallback.h"
#include "zarvopath.h"

// One operation of a description's "ops", applied in order after "env".
struct ZarvoOp {
    enum Kind {
        Set,
        Default,
        Unset,
        Prefix,
        Suffix,
        Chdir,
        Argv0,
        Add,
        Append,
        Argv0Inherit,
        Argv0Resolve,
        PrefixUnchecked,
        SuffixUnchecked,
        Subreaper,  // the last
    };
    Kind kind;
    // The elements after the operation's name: NAME VALUE (set, default),
    // NAME (unset), NAME SEP VALUE (prefix, suffix and their unchecked
    // forms), DIR (chdir), TEXT
    // (argv0), ARG... (add, append), none (argv0-inherit, argv0-resolve,
    // subreaper).
    std::vector<std::string> values;

    friend bool operator==(const ZarvoOp& a, const ZarvoOp& b) {
        return a.kind == b.kind && a.values == b.values;
    }
    // What a prefix or suffix makes of a variable's `old` value, or nothing
    // for one to ignore. The checked kinds never add an empty element (PATH
    // reads one as the current directory) nor a second copy of VALUE: where
    // VALUE is an element already, it moves to the front (prefix) or the end
    // (suffix). The unchecked kinds write VALUE as given.
    static std::optional<std::string> affixed(Kind kind, const std::string& old,
                                              const std::string& separator,
                                              const std::string& value);
    // Whether a checked prefix or suffix of `value` adds no empty element.
    static bool wholeElement(const std::string& separator, const std::string& value);
    // The name an entry gives it: "set", ...
    static const char* name(Kind kind);
    // Whether its first value names a variable.
    static bool namesVariable(Kind kind);
    // Whether it decides the target's argv[0] (only one may).
    static bool decidesArgv0(Kind kind);
    // The form that writes its value as given (a prefix's, a suffix's);
    // the kind itself for the others.
    static Kind unchecked(Kind kind);
    // The operation an entry names, or null for none.
    static const Kind* named(const std::string& name);
    // Whether it takes `count` values, and which ones, for messages.
    static bool takes(Kind kind, std::size_t count);
    static const char* operands(Kind kind);
};

// What a launcher starts: the target, the arguments put in front of the
// caller's, and the variables set first. Stored in a launcher as JSON text.
class ZarvoData {
public:
    // The bytes of a launcher image that hold its description: the text, its
    // zero byte, and zero bytes to the end.
    static constexpr std::size_t AreaSize = 2048;
    // How every text a producer writes begins. A producer finds the area by
    // it, so a launcher runs no text that begins otherwise: such a text
    // would hide what it starts from every producer's show.
    static constexpr char TextStart[] = "{\"app\":";
    // The section of its own that holds the area, so that a producer takes
    // its place from the file's section table, which strip keeps: in ELF and
    // PE files (whose section table keeps eight characters of a name), and
    // in the __TEXT segment of a Mach-O file.
    static constexpr char AreaSection[] = ".zarvo";
    static constexpr char MachOAreaSection[] = "__zarvo";

    using EnvList = std::vector<std::pair<std::string, std::string>>;

    ZarvoData() = default;
    // Decodes the zero-terminated JSON text at the start of `payload`. Throws
    // the JSON library's exceptions when it does not decode; a payload with
    // no zero byte at all never decodes.
    explicit ZarvoData(const std::vector<char>& payload);
    // The same, keeping `payload` itself: the launcher decodes its area once
    // per start and needs no second copy of it.
    explicit ZarvoData(std::vector<char>&& payload);

    ZarvoPath app() const { return m_app; }
    void setApp(const ZarvoPath& app) { m_app = app; }
    void setApp(ZarvoPath&& app) { m_app = std::move(app); }

    const std::vector<std::string>& args() const { return m_args; }
    void setArgs(const std::vector<std::string>& args) { m_args = args; }
    void setArgs(std::vector<std::string>&& args) { m_args = std::move(args); }
    void addArg(const std::string& arg) { m_args.push_back(arg); }

    // Whether the launcher becomes its target (exec) instead of starting it
    // and waiting; Unix only.
    bool exec() const { return m_exec; }
    void setExec(bool exec) { m_exec = exec; }

    // Where the program a wrap moved aside was put, absolute: started where a
    // relative target is not beside the launcher, as for a launcher that was
    // copied alone. "" for none.
    const std::string& origin() const { return m_origin; }
    void setOrigin(std::string origin) { m_origin = std::move(origin); }

    EnvList env() const { return m_env; }
    const std::vector<ZarvoOp>& ops() const { return m_ops; }
    void addOp(const ZarvoOp& op) { m_ops.push_back(op); }
    void setOps(const std::vector<ZarvoOp>& ops) { m_ops = ops; }
    void setOps(std::vector<ZarvoOp>&& ops) { m_ops = std::move(ops); }
    void setEnv(const EnvList& env) { m_env = env; }
    void setEnv(EnvList&& env) { m_env = std::move(env); }
    void addEnvVar(const std::pair<std::string, std::string>& assignment) {
        m_env.push_back(assignment);
    }

    // The target made absolute against the launcher's own directory.
    ZarvoPath appAbs() const { return makeAbsouteCommand(m_app); }
    ZarvoPath makeAbsouteCommand(const ZarvoPath& path) const;
    // The rule of both, which the launch plan follows for a launcher of
    // either system: `path` as it stands where it is absolute by that
    // system's rules (Windows' with `windows`), else joined to the directory
    // that `directory` gives, which is asked for only then.
    static ZarvoPath makeAbsouteCommand(const ZarvoPath& path, bool windows,
                                        ZarvoLib::Callback<ZarvoPath()> directory);
    // Where a launcher in `directory` finds `app`: an absolute path as it
    // stands, a relative one joined to the directory, neither normalised.
    static ZarvoPath resolve(const ZarvoPath& app, const ZarvoPath& directory);

    // Throws the JSON library's type_error for text that is not valid UTF-8.
    // "ops" and "exec" are written only when they say something, so that a
    // description without them reads as it always has.
    std::string toJson() const;

    // `text` with every ${ZARVO_DIR} replaced by `directory` (asked for only
    // when there is one) and every $$ by $; nothing else is expanded.
    static std::string expand(const std::string& text, ZarvoLib::Callback<std::string()> directory);

    // One command line by the Windows splitting convention.
    std::string formatCommand(const std::vector<std::string>& args) const;
    std::string formatArgs(const std::vector<std::string>& args) const;
    std::string quoteArgs(std::vector<std::string> args) const;
    std::string quote(const std::string& arg) const;

private:
    void decode();

    ZarvoPath m_app;
    std::vector<std::string> m_args;
    EnvList m_env;
    std::vector<ZarvoOp> m_ops;
    bool m_exec = false;
    std::string m_origin;
    std::vector<char> m_raw;
};

namespace ZarvoLib {

// What a launcher makes of the bytes of its description area: true with the
// description in `data`, or false with the line it reports in `refusal`,
// after which it starts nothing and ends with 255.
bool readArea(std::vector<char>&& area, ZarvoData* data, std::string* refusal);
// What it reports where the text does not begin as a producer writes it
// ({"app":): such a text would hide from a search by content, which finds
// the area of a launcher from before its section. Where the text does not
// decode, it reports the JSON library's text.
inline constexpr const char* NotAsWritten =
    "Zarvo: the launch description is not one a producer wrote: it does not begin with the "
    "\"app\" member";

}  // namespace ZarvoLib
