// norvane_trader: import-time steps, the class Zavezav_stock, its constructor
// and reconnect (the terminal session) and the main-program block.
#include "trader.hpp"

#include <algorithm>

namespace trader {

namespace {

nv::Frame frame{"norvane_trader"};

// The last session number handed to the SDK in this process: a reconnection
// must not reuse the number of a session made in the same millisecond.
long long last_session = 0;

// Session number: whole milliseconds since the epoch, or, for a new session
// in place of an old one, above every number handed out before.
py::object session_number(const nv::Call &c, bool renew) {
    py::object now = c.g("time").attr("time")();
    PyObject *ms = PyNumber_Multiply(now.ptr(), py::int_(1000).ptr());
    if (ms == nullptr) throw py::error_already_set();
    py::object millis = py::reinterpret_steal<py::object>(ms);
    PyObject *sid = PyNumber_Long(millis.ptr());
    if (sid == nullptr) throw py::error_already_set();
    py::object session_id = py::reinterpret_steal<py::object>(sid);

    int overflow = 0;
    long long n = PyLong_AsLongLongAndOverflow(session_id.ptr(), &overflow);
    if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow != 0) return session_id;
    if (renew && n <= last_session) {
        n = last_session + 1;
        session_id = py::int_(n);
    }
    last_session = std::max(last_session, n);
    return session_id;
}

// A name the bridge takes from the user's config module (a module global);
// when it is missing, a NameError that says where to define it.
py::object config_name(const nv::Call &c, const char *name, const char *meaning) {
    try {
        return c.g(name);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_NameError)) throw;
    }
    py::str msg = py::str("name '{0}' is not defined: define {0} in config.py ({1})").format(py::str(name),
                                                                                          py::str(meaning));
    py::object err = py::reinterpret_borrow<py::object>(PyExc_NameError)(msg);
    err.attr("name") = py::str(name);
    PyErr_SetObject(PyExc_NameError, err.ptr());
    throw py::error_already_set();
}

const char *const kPathMeaning = "config.path: the terminal's user-data folder, e.g. r'D:\\terminal\\userdata'";

// A non-zero SDK result: anything but an int-like equal to 0.
bool failed(py::handle result) {
    if (PyBool_Check(result.ptr()) || !PyIndex_Check(result.ptr())) return true;
    return !equals(result, py::int_(0));
}

// Makes self.xt_trader on the configured path, starts, connects and subscribes
// it, printing the outcome; the connect result. With `renew` the old trading
// object is stopped first, once the names the new one needs are found.
py::object open_session(const nv::Call &c, py::handle self, bool renew) {
    py::object session_id = session_number(c, renew);
    py::object trader_type = c.g("XtQuantTrader");
    py::object path = config_name(c, "path", kPathMeaning);
    if (renew) {
        py::object old = py::getattr(self, "xt_trader", py::none());
        if (!old.is_none()) old.attr("stop")();
    }
    self.attr("xt_trader") = trader_type(path, session_id);

    py::object(self.attr("xt_trader")).attr("start")();
    py::object connect_result = py::object(self.attr("xt_trader")).attr("connect")();
    if (equals(connect_result, py::int_(0)))
        c.print(py::str("交易连接成功！"));
    else
        c.print(fjoin({py::str("交易连接失败，连接结果"), shown_value(connect_result)}));

    py::object subscribe = py::object(self.attr("xt_trader")).attr("subscribe");
    py::object subscribed = subscribe(py::object(self.attr("account")));
    if (failed(subscribed)) c.print(fjoin({py::str("订阅账户失败，结果"), shown_value(subscribed)}));
    return connect_result;
}

py::object init_impl(nv::Call &c) {
    py::object self = c.a[0];
    // The SDK takes the account id as text only: an int is taken as its text.
    py::object account_id = c.a[1];
    if (!PyBool_Check(account_id.ptr()) && PyIndex_Check(account_id.ptr()))
        account_id = py::str(py::reinterpret_steal<py::object>(PyNumber_Index(account_id.ptr())));
    self.attr("account") = c.g("StockAccount")(account_id, c.a[2]);

    py::object os = c.g("os");
    self.attr("file_full_dir") = os.attr("path").attr("dirname")(os.attr("path").attr("abspath")(c.g("__file__")));
    open_session(c, self, false);
    return py::none();
}

// Stops the old trading object and opens a new session in its place.
py::object reconnect_impl(nv::Call &c) { return open_session(c, c.a[0], true); }

// `from <module> import <names>` into g, with the interpreter's own errors.
void from_import(py::dict &g, const char *module, std::initializer_list<const char *> names) {
    py::tuple fromlist(names.size());
    size_t i = 0;
    for (const char *n : names) fromlist[i++] = py::str(n);
    PyObject *m = PyImport_ImportModuleLevel(module, g.ptr(), nullptr, fromlist.ptr(), 0);
    if (m == nullptr) throw py::error_already_set();
    py::object mod = py::reinterpret_steal<py::object>(m);
    for (const char *n : names) {
        PyObject *v = PyObject_GetAttrString(mod.ptr(), n);
        if (v == nullptr) {
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
            PyErr_Clear();
            // A submodule that is imported but not yet bound on its package.
            py::str full = py::str(module) + py::str(".") + py::str(n);
            PyObject *sub = PyDict_GetItemWithError(PyImport_GetModuleDict(), full.ptr());
            if (sub == nullptr) {
                if (PyErr_Occurred()) throw py::error_already_set();
                py::object file = py::getattr(mod, "__file__", py::str("unknown location"));
                py::str msg = py::str("cannot import name {!r} from {!r} ({})").format(py::str(n), py::str(module),
                                                                                        file);
                PyErr_SetImportError(msg.ptr(), py::str(module).ptr(), file.is_none() ? nullptr : file.ptr());
                throw py::error_already_set();
            }
            Py_INCREF(sub);
            v = sub;
        }
        g[py::str(n)] = py::reinterpret_steal<py::object>(v);
    }
}

// `from <module> import *`: the names of __all__, else every name without a
// leading underscore.
void star_import(py::dict &g, const char *module) {
    py::tuple fromlist(1);
    fromlist[0] = py::str("*");
    PyObject *m = PyImport_ImportModuleLevel(module, g.ptr(), nullptr, fromlist.ptr(), 0);
    if (m == nullptr) throw py::error_already_set();
    py::object mod = py::reinterpret_steal<py::object>(m);
    py::object all = py::getattr(mod, "__all__", py::none());
    const bool public_only = all.is_none();
    py::object names = public_only ? py::object(py::list(mod.attr("__dict__").attr("keys")())) : all;
    for (py::handle name : names) {
        if (!PyUnicode_Check(name.ptr())) {
            PyErr_Format(PyExc_TypeError, "%s in %s.%s must be str, not %.100s", public_only ? "Key" : "Item",
                         module, public_only ? "__dict__" : "__all__", Py_TYPE(name.ptr())->tp_name);
            throw py::error_already_set();
        }
        if (public_only && PyUnicode_GET_LENGTH(name.ptr()) > 0 && PyUnicode_READ_CHAR(name.ptr(), 0) == '_')
            continue;
        g[name] = mod.attr(name);
    }
}

// What a missing config module or SDK must be: said in the ModuleNotFoundError.
constexpr const char *kMissingConfig =
    "No module named 'config': norvane_trader needs a config.py importable from the script's folder (or "
    "another folder on sys.path) that defines path, the terminal's user-data folder (e.g. path = "
    "r'D:\\terminal\\userdata'), and putong_account_1, the account the main program opens (e.g. "
    "putong_account_1 = '10000001')";
constexpr const char *kMissingSdk =
    "No module named 'xtquant': norvane_trader needs the trading terminal's SDK xtquant (pip install xtquant, "
    "on the PC where the terminal runs); to try it without a terminal, call "
    "norvane_standins.use_standin_terminal() before importing norvane_trader";

// e raised again, or, when it is the module `name` itself that is missing, a
// ModuleNotFoundError of that name with msg, caused by e.
[[noreturn]] void explain_missing(py::error_already_set &e, const char *name, const char *msg) {
    if (!e.matches(PyExc_ModuleNotFoundError) || !equals(py::getattr(e.value(), "name", py::none()), py::str(name)))
        throw;
    py::object type = py::reinterpret_borrow<py::object>(PyExc_ModuleNotFoundError);
    py::object err = type(py::str(msg), py::arg("name") = name);
    PyException_SetCause(err.ptr(), py::object(e.value()).release().ptr());
    PyErr_SetObject(PyExc_ModuleNotFoundError, err.ptr());
    throw py::error_already_set();
}

void exec_body(py::module_ &mod) {
    py::dict g = mod.attr("__dict__");
    g["__version__"] = NV_VERSION;
    g["pd"] = py::module_::import("pandas");
    py::object pd = g["pd"];
    pd.attr("set_option")("expand_frame_repr", false);
    pd.attr("set_option")("display.max_rows", 5000);
    g["os"] = py::module_::import("os");
    g["time"] = py::module_::import("time");
    try {
        star_import(g, "config");
    } catch (py::error_already_set &e) {
        explain_missing(e, "config", kMissingConfig);
    }
    try {
        from_import(g, "xtquant.xttype", {"StockAccount"});
        from_import(g, "xtquant.xttrader", {"XtQuantTrader", "XtQuantTraderCallback"});
        from_import(g, "xtquant", {"xtdata"});
        from_import(g, "xtquant", {"xtconstant"});
    } catch (py::error_already_set &e) {
        explain_missing(e, "xtquant", kMissingSdk);
    }

    g["Zavezav_stock"] = nv::make_class(
        mod, "Zavezav_stock",
        {
            {&init_def, py::make_tuple(py::none(), "STOCK"), py::none()},
            {&query_asset_def, py::none(), py::none()},
            {&quert_positions_def, py::none(), py::none()},
            {&query_orders_def, py::none(), py::none()},
            {&query_deals_def, py::none(), py::none()},
            {&get_quote_def, py::make_tuple(py::list()), py::none()},
            {&order_buy_def, py::make_tuple(py::none(), py::none(), "最新价", py::none()), py::none()},
            {&order_sell_def, py::make_tuple(py::none(), py::none(), "买一价"), py::none()},
            {&download_history_data_def, py::make_tuple(py::none(), "1d", py::none(), py::none()), py::none()},
            {&cancel_order_def, py::none(), py::none()},
            {&cancel_all_def, py::make_tuple(py::none(), py::none()), py::none()},
            {&order_status_def, py::none(), py::none()},
            {&wait_order_def, py::make_tuple(10.0, 0.5), py::none()},
            {&reconnect_def, py::none(), py::none()},
            {&get_daily_bars_def, py::make_tuple(py::none(), "", ""), py::none()},
        });

    if (py::str(mod.attr("__name__")).equal(py::str("__main__"))) {
        nv::Call c;
        c.globals = g.ptr();
        py::object cls = c.g("Zavezav_stock");
        py::object account_id =
            config_name(c, "putong_account_1", "config.putong_account_1: the account id, e.g. '10000001'");
        g["m_qmt_1"] = cls(py::arg("account_id") = account_id);
        g["df_deals"] = c.g("m_qmt_1").attr("query_deals")();
        c.print(c.g("df_deals"));
    }
}

int exec_module(PyObject *module) { return nv::exec_module(frame, module, exec_body); }

PyModuleDef_Slot slots[] = {{Py_mod_exec, reinterpret_cast<void *>(exec_module)}, {0, nullptr}};

PyModuleDef moduledef = {
    PyModuleDef_HEAD_INIT, "norvane_trader", nullptr, 0, nullptr, slots, nullptr, nullptr, nullptr,
};

}  // namespace

py::str fjoin(std::initializer_list<py::handle> pieces) {
    py::list parts;
    py::str empty("");
    for (py::handle p : pieces) {
        PyObject *s = PyObject_Format(p.ptr(), empty.ptr());
        if (s == nullptr) throw py::error_already_set();
        parts.append(py::reinterpret_steal<py::object>(s));
    }
    PyObject *joined = PyUnicode_Join(empty.ptr(), parts.ptr());
    if (joined == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(joined);
}

const nv::MethodDef init_def = {"__init__", {"self", "account_id", "account_type"}, nullptr, init_impl};
const nv::MethodDef reconnect_def = {
    "reconnect", {"self"},
    "Stop the trading object and open a new session on config.path as the constructor does; the connect "
    "result (0: connected).",
    reconnect_impl};

}  // namespace trader

NV_MODINIT PyInit_norvane_trader() { return PyModuleDef_Init(&trader::moduledef); }

// Entry point under the name "__main__", so that the module can be loaded as
// the main program (its main-program block then runs).
NV_MODINIT PyInit___main__() { return PyModuleDef_Init(&trader::moduledef); }
