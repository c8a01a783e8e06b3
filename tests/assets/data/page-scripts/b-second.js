window.__second = 2;
