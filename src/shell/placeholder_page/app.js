// Stand-in launcher page, built in while frontend/ has no page of its own:
// the same calls and events as the real page, without its looks.
(function () {
  'use strict';
  var z = window.zentivarollo;
  var root = document.getElementById('app');
  var version = document.createElement('span');
  version.className = 'version';
  var footer = document.createElement('div');
  footer.className = 'footer';
  root.appendChild(version);
  root.appendChild(footer);

  var setFooter = function (text) {
    footer.textContent = text;
    footer.style.display = text ? 'block' : 'none';
  };
  var kb = function (bytes) { return Math.round(bytes * 0.001); };
  setFooter('Controllo aggiornamenti...');

  var startGame = function () { z.App.StartGame().catch(function () {}); };
  z.App.CheckUpdates().then(startGame, function (error) {
    console.log(error);
    startGame();
  });

  z.on('set_version', function (v) {
    version.textContent = 'v' + v;
    version.style.display = 'inline-block';
  });
  z.on('start_download', function () { setFooter('Scarico aggiornamenti 0% (0.0 Kb / 0.0 Kb) ...'); });
  z.on('download_progress', function (p) {
    console.log(p);
    setFooter('Scarico aggiornamenti ' + Math.round(p.percent) + '% (' + kb(p.size) + ' Kb / ' +
              kb(p.total) + ' Kb) ...');
  });
  z.on('download_complete', function () { setFooter(''); });
  z.on('updates_done', function () { setFooter(''); });
})();
