"""Market data of the simulated terminal."""

from . import sim


@sim.sdk_call("get_full_tick")
def get_full_tick(code_list):
    """Latest full tick of each known code, in the order asked: code -> tick fields."""
    return sim.current().full_tick(code_list)


@sim.sdk_call("download_history_data")
def download_history_data(stock_code, period, start_time="", end_time=""):
    """Asks the terminal to store history bars; answers nothing."""
    sim.current().downloads.append(
        {"stock_code": stock_code, "period": period, "start_time": start_time, "end_time": end_time})
