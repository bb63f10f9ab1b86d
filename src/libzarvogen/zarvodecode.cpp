#include "zarvodecode.h"

#include <nlohmann/json.hpp>

#include "zarvodata.h"

namespace {

// The description's members that the readers know; `Other` stands for any
// member they skip, `None` for no member yet.
enum Member { App, Args, Env, Ops, Exec, Origin, Other, None };

Member memberNamed(const std::string& name) {
    static const char* const names[] = {"app", "args", "env", "ops", "exec", "origin"};
    for (int member = App; member < Other; ++member) {
        if (name == names[member]) return static_cast<Member>(member);
    }
    return Other;
}

// What the quick reading is at: which member of the description, and how
// deep inside its value.
class QuickReader : public nlohmann::json_sax<nlohmann::json> {
public:
    // Whether the text held every member a description needs, each once.
    bool complete() const { return m_done && (m_seen & Required) == Required; }

    ZarvoPath app;
    std::vector<std::string> args;
    ZarvoData::EnvList env;
    std::vector<ZarvoOp> ops;
    bool exec = false;
    std::string origin;

    bool null() override { return other(); }
    bool boolean(bool value) override {
        if (m_member == Exec && m_depth == 1) {
            exec = value;
            return true;
        }
        return other();
    }
    bool number_integer(number_integer_t) override { return other(); }
    bool number_unsigned(number_unsigned_t) override { return other(); }
    bool number_float(number_float_t, const string_t&) override { return other(); }
    bool binary(binary_t&) override { return other(); }

    bool string(string_t& value) override {
        if (m_member == Other) return true;
        if (m_member == App && m_depth == 1) {
            app = ZarvoPath(value);
            return true;
        }
        if (m_member == Origin && m_depth == 1) {
            origin = std::move(value);
            return true;
        }
        if (m_member == Args && m_depth == 2) {
            args.push_back(std::move(value));
            return true;
        }
        if ((m_member == Env || m_member == Ops) && m_depth == 3) {
            // A pair of more than two strings is left to the document, which ignores the rest.
            if (m_member == Env && m_entry.size() == 2) return false;
            m_entry.push_back(std::move(value));
            return true;
        }
        return false;
    }

    bool start_object(std::size_t) override {
        if (m_depth == 0 && !m_done) return ++m_depth, true;
        if (m_member == Other && m_depth >= 1) return ++m_depth, true;
        return false;
    }
    bool end_object() override {
        if (m_member == Other && m_depth > 1) return --m_depth, true;
        if (m_depth != 1) return false;
        m_depth = 0;
        m_done = true;
        return true;
    }
    bool key(string_t& name) override {
        if (m_member == Other && m_depth > 1) return true;
        const Member member = memberNamed(name);
        // A member named twice counts by its last value: the document knows which.
        if (member != Other && (m_seen & (1u << member))) return false;
        if (member != Other) m_seen |= 1u << member;
        m_member = member;
        return true;
    }

    bool start_array(std::size_t) override {
        if (m_member == Other) return ++m_depth, true;
        // In "env": [["A","1"]] the outer bracket opens at depth 1 as the list and the inner one
        // at depth 2 as an entry, which puts the strings at depth 3. args takes no inner arrays.
        const bool list = m_depth == 1 && (m_member == Args || m_member == Env || m_member == Ops);
        const bool entry = m_depth == 2 && (m_member == Env || m_member == Ops);
        if (!list && !entry) return false;
        m_entry.clear();
        return ++m_depth, true;
    }
    bool end_array() override {
        if (m_member == Other) return --m_depth, true;
        // After the decrement, depth 2 means that an entry has just closed, and depth 1 that the
        // list has, which needs no more work. For ["set","A","1"] m_entry holds three strings, so
        // takes() is asked about two values.
        --m_depth;
        if (m_depth == 2 && m_member == Env) {
            if (m_entry.size() != 2) return false;
            env.emplace_back(std::move(m_entry[0]), std::move(m_entry[1]));
            return true;
        }
        if (m_depth == 2 && m_member == Ops) {
            // A malformed entry is refused by the document, with its reason.
            const ZarvoOp::Kind* kind = m_entry.empty() ? nullptr : ZarvoOp::named(m_entry[0]);
            if (!kind || !ZarvoOp::takes(*kind, m_entry.size() - 1)) return false;
            ops.push_back({*kind, {m_entry.begin() + 1, m_entry.end()}});
            return true;
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    // ops and exec may be missing; they then stay empty and false.
    static constexpr unsigned Required = 1u << App | 1u << Args | 1u << Env;

    // A value of a member nobody reads is skipped; any other is refused.
    bool other() const { return m_member == Other && m_depth >= 1; }

    Member m_member = None;
    unsigned m_seen = 0;
    int m_depth = 0;  // 1: in the description's object
    bool m_done = false;
    std::vector<std::string> m_entry;
};

// Follows the document reading's rules as the events come: the
// description is an object whose last "app" is a string, whose last "args" is
// an array of strings, whose last "env" is an array of arrays that begin with
// two strings, and whose last "ops" and "exec", where they are, are entries
// an operation takes and a boolean. Anything else in it is skipped.
class Validator : public nlohmann::json_sax<nlohmann::json> {
public:
    bool valid() const {
        return m_good[App] && m_good[Args] && m_good[Env] && (!m_seen[Ops] || m_good[Ops]) &&
               (!m_seen[Exec] || m_good[Exec]) && (!m_seen[Origin] || m_good[Origin]);
    }

    bool null() override { return scalar(false); }
    bool boolean(bool) override {
        if (m_depth == 1 && m_member == Exec) return finish(true);
        return scalar(false);
    }
    bool number_integer(number_integer_t) override { return scalar(false); }
    bool number_unsigned(number_unsigned_t) override { return scalar(false); }
    bool number_float(number_float_t, const string_t&) override { return scalar(false); }
    bool binary(binary_t&) override { return scalar(false); }
    bool string(string_t& value) override {
        if (m_depth == 1 && (m_member == App || m_member == Origin)) return finish(true);
        if (m_depth == 3 && m_entry && m_member == Ops && m_items == 0) m_name = std::move(value);
        return scalar(true);
    }

    bool start_object(std::size_t) override {
        if (m_depth == 0) return ++m_depth, true;
        container(false);
        return ++m_depth, true;
    }
    bool end_object() override { return end(); }
    bool key(string_t& name) override {
        if (m_depth == 1) {
            m_member = memberNamed(name);
        }
        return true;
    }
    bool start_array(std::size_t) override {
        if (m_depth == 0) return false;  // no object: nothing of it can be read
        container(true);
        return ++m_depth, true;
    }
    bool end_array() override { return end(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    static constexpr int Members = Other + 1;

    bool listMember() const { return m_member == Args || m_member == Env || m_member == Ops; }

    // A value that is no container, at the depth it comes.
    bool scalar(bool isString) {
        if (m_depth == 0) return false;
        if (m_depth == 1) return finish(false);
        if (m_depth == 2 && m_list) m_listGood = m_listGood && isString && m_member == Args;
        if (m_depth == 3 && m_entry) item(isString);
        return true;
    }
    // An array or object begins inside the description.
    void container(bool array) {
        if (m_depth == 1) {
            m_list = array && listMember();
            m_listGood = m_list;
        } else if (m_depth == 2 && m_list) {
            m_entry = array && m_member != Args;
            m_listGood = m_listGood && m_entry;
            m_items = 0;
            m_entryGood = true;
            m_name.clear();
        } else if (m_depth == 3 && m_entry) {
            item(false);
        }
    }
    // One item of an env pair or an ops entry; only a pair's first two count.
    void item(bool isString) {
        if (!isString && (m_member == Ops || m_items < 2)) m_entryGood = false;
        ++m_items;
    }
    bool end() {
        --m_depth;
        if (m_depth == 1) return finish(m_list && m_listGood);
        if (m_depth == 2 && m_entry) {
            m_entry = false;
            const ZarvoOp::Kind* kind = ZarvoOp::named(m_name);
            const bool whole =
                m_entryGood &&
                (m_member == Env ? m_items >= 2
                                 : m_items > 0 && kind && ZarvoOp::takes(*kind, m_items - 1));
            m_listGood = m_listGood && whole;
        }
        return true;
    }
    // The member's value is whole: the last one of a name counts.
    bool finish(bool good) {
        m_list = false;
        if (m_member != Other) {
            m_seen[m_member] = true;
            m_good[m_member] = good;
        }
        return true;
    }

    int m_depth = 0;  // 1: in the description's object
    Member m_member = Other;
    bool m_seen[Members] = {};
    bool m_good[Members] = {};
    bool m_list = false, m_listGood = false;    // in the array of args, env or ops
    bool m_entry = false, m_entryGood = false;  // in one of its pairs or entries
    std::size_t m_items = 0;
    std::string m_name;  // the entry's operation
};

[[noreturn]] void badEntry(std::size_t index, const std::string& what) {
    throw nlohmann::json::other_error::create(
        501, "ops entry " + std::to_string(index) + ": " + what, nullptr);
}

// Each entry must be exactly what its operation takes: a launcher that
// guessed at a malformed one would start its target in a state nobody asked for.
std::vector<ZarvoOp> decodeOps(const nlohmann::json& ops) {
    // Worded like the library's own type error, so that a wrong ops type reads like a wrong args
    // type.
    if (!ops.is_array()) {
        throw nlohmann::json::type_error::create(
            302, std::string("type must be array, but is ") + ops.type_name(), nullptr);
    }
    std::vector<ZarvoOp> result;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const nlohmann::json& entry = ops[i];
        // The order matters: entry[0] may be read only once the entry is known to be a non-empty
        // array, because the const operator[] does not check its index.
        if (!entry.is_array() || entry.empty() || !entry[0].is_string()) {
            badEntry(i, "must be an array that begins with the operation's name");
        }
        const std::string name = entry[0].get<std::string>();
        const ZarvoOp::Kind* kind = ZarvoOp::named(name);
        if (!kind) badEntry(i, "unknown operation \"" + name + "\"");
        if (!ZarvoOp::takes(*kind, entry.size() - 1)) {
            badEntry(i, "\"" + name + "\" takes " + ZarvoOp::operands(*kind));
        }
        ZarvoOp op{*kind, {}};
        // Element 0 is the name, so j in the message is also the value's position counted from 1.
        for (std::size_t j = 1; j < entry.size(); ++j) {
            if (!entry[j].is_string()) {
                badEntry(i, "element " + std::to_string(j) + " is " + entry[j].type_name() +
                                ", not a string");
            }
            op.values.push_back(entry[j].get<std::string>());
        }
        result.push_back(std::move(op));
    }
    return result;
}

}  // namespace

bool ZarvoDecode::quick(std::string_view text, ZarvoData* data) {
    QuickReader reader;
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &reader) || !reader.complete())
        return false;
    data->setApp(std::move(reader.app));
    data->setArgs(std::move(reader.args));
    data->setEnv(std::move(reader.env));
    data->setOps(std::move(reader.ops));
    data->setExec(reader.exec);
    data->setOrigin(std::move(reader.origin));
    return true;
}

void ZarvoDecode::document(std::string_view text, ZarvoData* data) {
    nlohmann::json json = nlohmann::json::parse(text.begin(), text.end());
    data->setApp(ZarvoPath(json["app"].get<std::string>()));
    data->setArgs(json["args"].get<std::vector<std::string>>());
    data->setEnv(json["env"].get<ZarvoData::EnvList>());
    data->setOps(json.contains("ops") ? decodeOps(json["ops"]) : std::vector<ZarvoOp>{});
    data->setExec(json.contains("exec") ? json["exec"].get<bool>() : false);
    data->setOrigin(json.contains("origin") ? json["origin"].get<std::string>() : "");
}

bool ZarvoDecode::valid(std::string_view text) {
    Validator validator;
    return nlohmann::json::sax_parse(text.begin(), text.end(), &validator) && validator.valid();
}
