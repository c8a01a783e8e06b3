window.__first = 1;
