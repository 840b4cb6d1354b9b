document.getElementById('injected').textContent = 'injected script ran at ' + new Date().toLocaleTimeString();
