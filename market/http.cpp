// The quote service's request form and host configuration.
#include "market.hpp"

namespace market {

const char *const kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/86.0.4240.198 "
    "Safari/537.36";

namespace {

py::object env_value(const nv::Call &c, const char *name) {
    return c.g("os").attr("environ").attr("get")(name);
}

}  // namespace

py::str host_url(const nv::Call &c, const char *env_name, const char *default_url) {
    py::object v = env_value(c, env_name);
    if (v.is_none() || py::len(v) == 0) return py::str(default_url);
    return py::str(v.attr("rstrip")("/"));
}

py::object http_get(const nv::Call &c, const py::object &url, const py::dict &headers) {
    py::object get = c.g("requests").attr("get");
    py::object timeout = env_value(c, "NORVANE_HTTP_TIMEOUT");
    if (timeout.is_none() || py::len(timeout) == 0) return get(py::arg("url") = url, py::arg("headers") = headers);
    py::object seconds = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject *>(&PyFloat_Type))(timeout);
    return get(py::arg("url") = url, py::arg("headers") = headers, py::arg("timeout") = seconds);
}

}  // namespace market
