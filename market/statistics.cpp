// Daily limit statistics per trading date and stock class.
#include "market.hpp"

namespace market {

namespace {

py::object not_yet(nv::Call &) {
    PyErr_SetString(PyExc_NotImplementedError, "not implemented yet");
    throw py::error_already_set();
}

}  // namespace

const nv::MethodDef statistics_zdt_today_def = {"statistics_zdt_today", {"self", "df_now"}, nullptr, not_yet};

}  // namespace market
