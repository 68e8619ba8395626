; _DY sleeps without a pump and without looking at the stop token: about an hour.
_DY 818182
_FI
