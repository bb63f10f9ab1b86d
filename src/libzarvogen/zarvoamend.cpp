#include "zarvoamend.h"

#include <algorithm>

namespace {

using Op = ZarvoOp;

// A text that an operation's value expands ($$ for $, ${ZARVO_DIR}) standing
// for itself, as the description's own "env" and "args" are taken.
std::string literal(const std::string& text) {
    std::string out;
    for (const char c : text) out += c == '$' ? "$$" : std::string(1, c);
    return out;
}

// The operation that decides argv[0], or null for none.
const ZarvoOp* argv0Decision(const ZarvoData& data) {
    const auto& ops = data.ops();
    const auto found = std::find_if(ops.begin(), ops.end(),
                                    [](const ZarvoOp& op) { return Op::decidesArgv0(op.kind); });
    return found == ops.end() ? nullptr : &*found;
}

bool placesArgument(Op::Kind kind) { return kind == Op::Add || kind == Op::Append; }

// What the inner launcher's argv[0] decision makes of the one the outer
// launcher gives it. False where none says it: the inner one would search
// PATH for a name the outer one gives.
bool mergedArgv0(const ZarvoOp* inner, const ZarvoOp* outer, std::vector<ZarvoOp>* ops,
                 std::string* error) {
    if (!inner) return true;  // the target's own path
    if (inner->kind == Op::Argv0) {
        ops->push_back(*inner);
        return true;
    }
    // The inner launcher passes on what the outer one gives it.
    if (!outer) return true;
    if (inner->kind == Op::Argv0Resolve && outer->kind == Op::Argv0 &&
        outer->values[0].find('/') == std::string::npos) {
        *error = "the launcher finds its argv[0] in PATH (--resolve-argv0), and --argv0 " +
                 outer->values[0] + " is a name it would look for there: no one launcher does both";
        return false;
    }
    ops->push_back(inner->kind == Op::Argv0Resolve && outer->kind != Op::Argv0 ? *inner : *outer);
    return true;
}

// Whether the outer description names PATH, which the inner launcher would
// search with the value the outer one leaves, where one launcher searches
// the caller's.
bool namesPath(const ZarvoData& data) {
    for (const auto& [name, value] : data.env()) {
        if (name == "PATH") return true;
    }
    return std::any_of(data.ops().begin(), data.ops().end(), [](const ZarvoOp& op) {
        return Op::namesVariable(op.kind) && op.values[0] == "PATH";
    });
}

}  // namespace

bool ZarvoLib::amend(const ZarvoData& inner, const ZarvoData& outer, ZarvoData* merged,
                     std::string* error) {
    ZarvoData out;
    out.setApp(inner.app());
    out.setArgs(inner.args());
    // The outer launcher's assignments come first, its own "env" first of all.
    out.setEnv(outer.env());
    std::vector<ZarvoOp> ops;
    bool subreaper = false;
    for (const ZarvoOp& op : outer.ops()) {
        if (!placesArgument(op.kind) && !Op::decidesArgv0(op.kind) && op.kind != Op::Subreaper)
            ops.push_back(op);
    }
    for (const auto& [name, value] : inner.env()) ops.push_back({Op::Set, {name, literal(value)}});
    for (const ZarvoOp& op : inner.ops()) {
        if (!placesArgument(op.kind) && !Op::decidesArgv0(op.kind) && op.kind != Op::Subreaper)
            ops.push_back(op);
    }
    // Leading arguments: the inner ones, then what the outer launcher puts
    // before its caller's; appended ones: the outer ones, then the inner ones.
    for (const ZarvoOp& op : inner.ops()) {
        if (op.kind == Op::Add) ops.push_back(op);
    }
    std::vector<std::string> outerArgs;
    for (const std::string& arg : outer.args()) outerArgs.push_back(literal(arg));
    if (!outerArgs.empty()) ops.push_back({Op::Add, outerArgs});
    for (const ZarvoOp& op : outer.ops()) {
        if (op.kind == Op::Add) ops.push_back(op);
    }
    for (const ZarvoData* data : {&outer, &inner}) {
        for (const ZarvoOp& op : data->ops()) {
            if (op.kind == Op::Append) ops.push_back(op);
            subreaper = subreaper || op.kind == Op::Subreaper;
        }
    }
    const ZarvoOp* decision = argv0Decision(inner);
    if (decision && decision->kind == Op::Argv0Resolve && namesPath(outer)) {
        *error =
            "the launcher finds its argv[0] in PATH (--resolve-argv0), which the new options "
            "change: no one launcher searches the PATH they leave";
        return false;
    }
    if (!mergedArgv0(decision, argv0Decision(outer), &ops, error)) return false;
    if (subreaper) ops.push_back({Op::Subreaper, {}});
    out.setOps(std::move(ops));
    out.setExec(inner.exec() && outer.exec());
    *merged = std::move(out);
    return true;
}
